// Receiving a file inside the save directory. The way in is walked one directory at a
// time from the save directory, each opened without following a link, so neither the
// name nor anything planted in the directory can lead the file out of it, even when the
// tree changes during the walk. The bytes go to a new file beside the name, which takes
// the name when the file ends: the name never stands free for another user to take.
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
#include "io/owned_descriptor.h"
#include "io/replacement_file.h"

namespace Util {

namespace {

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

    // What stands under the name is opened only to refuse it or to learn what the new
    // file takes from it, never to write it: the file written is always a new one of this
    // call's, so no link, and no hard link to a file outside, planted under the name at
    // any moment is ever written. Gives -1 when nothing stands there.
    OwnedDescriptor openReplaced(int parent, const std::string& name, const std::wstring& target)
    {
        // Without O_NONBLOCK, a FIFO at the name would hold the open until a writer came.
        OwnedDescriptor old(
            openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        // Another user's file may be closed to this one and still be replaced; what cannot
        // be opened for reading at all (a link, a socket) is only looked at, and refused.
        if (old.Get() < 0 && errno != ENOENT)
            old = OwnedDescriptor(openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (old.Get() < 0) {
            if (errno != ENOENT)
                cannotCreate(target);
            return old;
        }
        struct stat info { };
        if (fstat(old.Get(), &info) != 0)
            cannotCreate(target);
        if (!S_ISREG(info.st_mode) || info.st_nlink > 1)
            refuse(target);
        return old;
    }

} // namespace

SavedFile::SavedFile(const std::wstring& saveDirectory, const wchar_t* fileName)
{
    Filename directory(saveDirectory.c_str(), true);
    Filename target(directory);
    path = target.Append(fileName).GetText();
    std::vector<std::string> components = componentsBelow(directory.GetText(), path);

    // The save directory is the caller's own: it is made when missing, and a link to it
    // is followed.
    if (CuDirCreatePath(directory.GetText(), -1) != 0)
        cannotMakeDirectory();
    OwnedDescriptor walk(open(systemBytes(directory.GetText()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (walk.Get() < 0)
        cannotCreate(path);
    for (std::size_t i = 0; i + 1 < components.size(); ++i)
        walk = OwnedDescriptor(enterDirectory(walk.Get(), components[i], path));
    OwnedDescriptor old = openReplaced(walk.Get(), components.back(), path);
    replacement = std::make_unique<ReplacementFile>(walk.Release(), components.back());
    // A saved file is never written in place.
    if (replacement->Begin(old.Get()) != ReplacementFile::Start::Replacing)
        cannotCreate(path);
}

SavedFile::~SavedFile()
{
    if (replacement != nullptr && replacement->Descriptor() >= 0) {
        // A file cut short by a failed message takes the name as far as it came.
        replacement->Close();
        replacement->Replace();
    }
}

void SavedFile::Write(const unsigned char* bytes, std::size_t n)
{
    while (n > 0) {
        ssize_t written = write(replacement->Descriptor(), bytes, n);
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
    bool closed = replacement->Close();
    // A directory made under the name meanwhile stays, and the file goes; so does a file
    // whose attributes could not be given, and one whose temporary name another user took.
    if (!replacement->Replace())
        cannotCreate(path);
    if (!closed)
        throw MessageException(L"Could not write file: %ls", path.c_str());
}

} // namespace Util
