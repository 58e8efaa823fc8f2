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

    // The file is made anew with O_EXCL, so the descriptor written through is always a
    // file this call created: a hard link to a file outside, or a link, planted under
    // the name at any moment is never opened. What stands under the name beforehand is
    // looked at only to refuse it; removing a name inside the directory changes no file
    // outside it.
    int createFile(int parent, const std::string& name, const std::wstring& target)
    {
        struct stat old;
        if (fstatat(parent, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISREG(old.st_mode) || old.st_nlink > 1)
                refuse(target);
            if (unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT)
                cannotCreate(target);
        } else if (errno != ENOENT) {
            cannotCreate(target);
        }
        int fd = openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            // Planted under the name since it was removed.
            if (errno == EEXIST)
                refuse(target);
            cannotCreate(target);
        }
        return fd;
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
    fd = createFile(walk.fd, components.back(), path);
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
