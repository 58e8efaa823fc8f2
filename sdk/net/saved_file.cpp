// Opening a received file inside the save directory. The way in is walked one directory
// at a time from the save directory, each opened without following a link, so neither
// the name nor anything planted in the directory can lead the file out of it, even
// when the tree changes during the walk.
#include "net/internal/saved_file.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/exceptions.h"
#include "core/owned_buffer.h"
#include "core/system_path.h"
#include "io/directory_functions.h"
#include "io/filename.h"

namespace Util {

namespace {

    // A descriptor of the walk, closed on every path out.
    class Descriptor {
    public:
        explicit Descriptor(int fd)
            : fd(fd)
        {
        }
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        ~Descriptor()
        {
            if (fd >= 0)
                close(fd);
        }

        int release()
        {
            int held = fd;
            fd = -1;
            return held;
        }

        int fd;
    };

    [[noreturn]] void refuse(const std::wstring& path)
    {
        throw BaseException(L"Illegal path: %ls", path.c_str());
    }

    [[noreturn]] void cannotCreate(const std::wstring& path)
    {
        throw BaseException(L"Could not create file: %ls", path.c_str());
    }

    // A directory that cannot be made fails as the creation of missing directories does.
    [[noreturn]] void cannotMakeDirectory() { throw BaseException(L"%ls", PipeException(-1).what()); }

    // The bytes the system sees for a path; a name that has none is no file of ours.
    std::string systemBytes(const std::wstring& path)
    {
        CuOwned<char> bytes(CuPathDupSystem(path.c_str()));
        if (bytes == nullptr)
            cannotCreate(path);
        return bytes.get();
    }

    // The components of target below directory, checked on the bytes the system will
    // see: each is a plain name, and there is at least one.
    std::vector<std::string> componentsBelow(const std::wstring& directory, const std::wstring& target)
    {
        std::string base = systemBytes(directory);
        std::string full = systemBytes(target);
        if (base.empty() || base.back() != '/')
            base += '/';
        if (full.compare(0, base.size(), base) != 0)
            refuse(target);
        std::vector<std::string> components;
        for (std::size_t start = base.size();;) {
            std::size_t slash = full.find('/', start);
            std::string component = full.substr(start, slash == std::string::npos ? slash : slash - start);
            if (component.empty() || component == "." || component == "..")
                refuse(target);
            components.push_back(component);
            if (slash == std::string::npos)
                return components;
            start = slash + 1;
        }
    }

    // The directory name inside parent, made when missing; a link or anything but a
    // directory under that name is refused, never followed.
    int enterDirectory(int parent, const std::string& name, const std::wstring& target)
    {
        if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
            cannotMakeDirectory();
        int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ELOOP || errno == ENOTDIR)
                refuse(target);
            cannotCreate(target);
        }
        return fd;
    }

    // No O_TRUNC: nothing is emptied before it is known to be a regular file. O_NONBLOCK
    // keeps a planted FIFO from blocking the open; regular files ignore it.
    int openRegularFile(int parent, const std::string& name, const std::wstring& target)
    {
        Descriptor file(openat(
            parent, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
        if (file.fd < 0) {
            // A link, a directory, a FIFO or socket without a reader.
            if (errno == ELOOP || errno == EISDIR || errno == ENXIO)
                refuse(target);
            cannotCreate(target);
        }
        struct stat info;
        if (fstat(file.fd, &info) != 0)
            cannotCreate(target);
        // A second hard link may be a file outside the save directory planted inside it.
        if (!S_ISREG(info.st_mode) || info.st_nlink > 1)
            refuse(target);
        // ext4 starts writing a file back when it closes after being cut to nothing (its
        // guard for files rewritten in place), which halves the rate: a new, empty file
        // is not cut.
        if (info.st_size != 0 && ftruncate(file.fd, 0) != 0)
            cannotCreate(target);
        return file.release();
    }

} // namespace

SavedFile::SavedFile(const std::wstring& saveDirectory, const wchar_t* fileName)
    : fd(-1)
{
    Filename directory(saveDirectory.c_str(), true);
    Filename target(directory);
    path = target.Append(fileName).GetText();
    std::vector<std::string> components = componentsBelow(directory.GetText(), path);

    // The save directory is the caller's own: it is made when missing, and a link to it
    // is followed.
    if (CuDirCreatePath(directory.GetText(), -1) != 0)
        cannotMakeDirectory();
    Descriptor walk(open(systemBytes(directory.GetText()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (walk.fd < 0)
        cannotCreate(path);
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        Descriptor inner(enterDirectory(walk.fd, components[i], path));
        std::swap(walk.fd, inner.fd);
    }
    fd = openRegularFile(walk.fd, components.back(), path);
}

SavedFile::~SavedFile()
{
    if (fd >= 0)
        close(fd);
}

void SavedFile::Write(const unsigned char* bytes, std::size_t n)
{
    while (n > 0) {
        ssize_t written = write(fd, bytes, n);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw MessageException(L"Could not write file: %ls", path.c_str());
        bytes += written;
        n -= static_cast<std::size_t>(written);
    }
}

void SavedFile::Close()
{
    int closed = close(fd);
    fd = -1;
    if (closed != 0)
        throw MessageException(L"Could not write file: %ls", path.c_str());
}

} // namespace Util
