// A local file that replaces its real name only when complete. Every decision is made on
// what the kernel's own walk of the name reached, and on the folder that holds it.
#include "inet/internal/replacing_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/exceptions.h"
#include "core/owned_buffer.h"
#include "core/system_path.h"
#include "io/owned_descriptor.h"
#include "platform/descriptor_links.h"

namespace Util {

namespace {

    // As "wb" opens what stands at a name, without O_TRUNC: with O_CREAT, so that the
    // kernel's protections of files in shared folders apply; but never through a link put
    // at the name meanwhile, and never waiting, should a FIFO be put there.
    const int kStanding = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // Should the name be emptied just before that open, the open makes a file, and it has
    // no permission bits: the mark by which the fetch knows it made it.
    const mode_t kMadeByTheOpen = 0;

    // A folder, held open, and a name in it.
    struct Place {
        OwnedDescriptor folder;
        std::string name;
    };

    // The folder part of a path, opened by the system's own walk, which follows its links
    // with the system's limit and protections; none for a path that names a folder.
    std::optional<Place> placeOfName(const std::string& path)
    {
        std::size_t slash = path.rfind('/');
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        OwnedDescriptor held(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (name.empty() || held.Get() < 0)
            return std::nullopt;
        return Place { std::move(held), name };
    }

    // The descriptor's own link, which leads to what it holds whatever its name is now.
    std::string descriptorLink(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

    bool sameFile(int fd, const struct stat& expected)
    {
        struct stat info { };
        return fd >= 0 && fstat(fd, &info) == 0 && info.st_dev == expected.st_dev
            && info.st_ino == expected.st_ino;
    }

    enum class Where { Found, Nowhere, Failed };

    // The folder and name of a file the system reached, from the name it gives the
    // descriptor (which holds no link), walked from the root without following any, and
    // holding that file still: Nowhere for a pipe or a socket, which no folder holds;
    // Failed without /proc, for a removed file, or where the walk no longer leads there.
    Where placeOfFile(int fd, const struct stat& file, std::optional<Place>& place)
    {
        char path[PATH_MAX];
        ssize_t n = readlink(descriptorLink(fd).c_str(), path, sizeof path);
        if (n <= 0 || static_cast<std::size_t>(n) == sizeof path)
            return Where::Failed;
        if (path[0] != '/')
            return Where::Nowhere;
        std::string rest(path, static_cast<std::size_t>(n));
        OwnedDescriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        for (std::size_t slash; folder.Get() >= 0 && (slash = rest.find('/')) != std::string::npos;) {
            std::string component = rest.substr(0, slash);
            rest.erase(0, slash + 1);
            if (!component.empty())
                folder = OwnedDescriptor(
                    openat(folder.Get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (folder.Get() < 0 || rest.empty())
            return Where::Failed;
        OwnedDescriptor there(openat(folder.Get(), rest.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!sameFile(there.Get(), file))
            return Where::Failed;
        place = Place { std::move(folder), rest };
        return Where::Found;
    }

    // Whether this process holds the file open on a descriptor other than fd.
    bool heldElsewhere(int fd, const struct stat& file)
    {
        DIR* descriptors = opendir("/proc/self/fd");
        if (descriptors == nullptr)
            return false;
        bool held = false;
        for (const dirent* entry; !held && (entry = readdir(descriptors)) != nullptr;) {
            int other = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && other != fd && other != dirfd(descriptors)
                && sameFile(other, file))
                held = true;
        }
        closedir(descriptors);
        return held;
    }

    // The file a descriptor holds, opened again for writing as "wb" opens it, through the
    // descriptor's own link: the same file, whatever its name leads to now.
    OwnedDescriptor reopened(int fd)
    {
        return OwnedDescriptor(
            ::open(descriptorLink(fd).c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    }

    // Where the name was emptied after the look, the open that asks what "wb" asks made
    // the file it gives: this process's user's, with no permission bits, no bytes and one
    // link, which no other user can make. It goes again while the name still holds it.
    void removeIfMade(int folder, const std::string& name, int fd)
    {
        struct stat made { };
        struct stat now { };
        if (fstat(fd, &made) == 0 && S_ISREG(made.st_mode) && made.st_uid == geteuid()
            && (made.st_mode & 07777) == kMadeByTheOpen && made.st_size == 0 && made.st_nlink == 1
            && fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == made.st_dev
            && now.st_ino == made.st_ino)
            unlinkat(folder, name.c_str(), 0);
    }

} // namespace

ReplacingFile::ReplacingFile(const wchar_t* path)
    : path(path == nullptr ? L"" : path)
    , file(nullptr)
{
    CuOwned<char> bytes(CuPathDupSystem(this->path.c_str()));
    if (bytes != nullptr)
        file = open(bytes.get());
    if (file == nullptr)
        throw BaseException(L"Error:Unable to open local file %ls", this->path.c_str());
}

// Our code never follows a link: every link on the way is followed by the system, in an
// open that applies its protections, and what that walk reached is written through its
// own descriptor, or through an open of a name that holds the same file, never by
// walking the name again.
FILE* ReplacingFile::open(const char* bytes)
{
    std::optional<Place> place = placeOfName(bytes);
    if (!place)
        return nullptr;
    OwnedDescriptor look(openat(place->folder.Get(), place->name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (look.Get() < 0) {
        // Nothing stands at the name: nothing is made there before the new file is whole.
        if (errno != ENOENT)
            return nullptr;
        return replace(std::move(place->folder), place->name, OwnedDescriptor(), OwnedDescriptor());
    }
    struct stat info { };
    if (fstat(look.Get(), &info) != 0)
        return nullptr;
    if (S_ISLNK(info.st_mode)) {
        // The system follows the link. A walk through a descriptor's link reaches a file
        // that a process holds open, at whatever name, or at none.
        int folder = place->folder.Get();
        const char* name = place->name.c_str();
        OwnedDescriptor reached(CuPlatformOpenatRefusingDescriptorLinks(folder, name, O_PATH | O_CLOEXEC));
        bool throughDescriptor = reached.Get() < 0 && errno == ELOOP;
        if (reached.Get() < 0 && (errno == ELOOP || errno == ENOSYS))
            reached = OwnedDescriptor(openat(folder, name, O_PATH | O_CLOEXEC));
        if (reached.Get() < 0 || fstat(reached.Get(), &info) != 0 || S_ISDIR(info.st_mode))
            return nullptr;
        // A file this process holds open is written in place, as "wb" writes it, so that
        // its other descriptors (standard output appended to it) go on writing the same
        // file. The second walk may have met a name changed meanwhile: only a file held
        // here counts, and any other is taken as a link's target.
        if (throughDescriptor && heldElsewhere(reached.Get(), info))
            return inPlace(reopened(reached.Get()), info);
        switch (placeOfFile(reached.Get(), info, place)) {
        case Where::Found:
            look = std::move(reached);
            break;
        case Where::Nowhere:
            // A pipe or a socket, as /dev/stdout reaches one: no folder holds it, so no
            // protection of a folder applies.
            return inPlace(reopened(reached.Get()), info);
        case Where::Failed:
            return nullptr;
        }
    }
    if (S_ISDIR(info.st_mode))
        return nullptr;
    return standing(std::move(place->folder), place->name, std::move(look), info);
}

FILE* ReplacingFile::standing(
    OwnedDescriptor held, const std::string& name, OwnedDescriptor look, const struct stat& info)
{
    int folder = held.Get();
    // The open for writing asks what "wb" asks; a running program cannot be opened for
    // writing, and is replaced (it goes on running from its old file).
    OwnedDescriptor opened(openat(folder, name.c_str(), O_WRONLY | kStanding, kMadeByTheOpen));
    if (opened.Get() < 0 && errno == ETXTBSY)
        opened = OwnedDescriptor(openat(folder, name.c_str(), O_RDONLY | kStanding, kMadeByTheOpen));
    if (opened.Get() < 0)
        return nullptr;
    if (!sameFile(opened.Get(), info)) {
        removeIfMade(folder, name, opened.Get());
        return nullptr;
    }
    // A device or a FIFO is written in place, as "wb" writes it; a FIFO with no reader
    // failed at once rather than wait for one.
    if (!S_ISREG(info.st_mode))
        return inPlace(std::move(opened), info);
    return replace(std::move(held), name, std::move(look), std::move(opened));
}

FILE* ReplacingFile::replace(
    OwnedDescriptor folder, const std::string& name, OwnedDescriptor old, OwnedDescriptor opened)
{
    replacement = std::make_unique<ReplacementFile>(folder.Release(), name);
    switch (replacement->Begin(old.Get(), opened.Get())) {
    case ReplacementFile::Start::Replacing: {
        int copy = fcntl(replacement->Descriptor(), F_DUPFD_CLOEXEC, 0);
        FILE* stream = copy >= 0 ? fdopen(copy, "wb") : nullptr;
        if (stream == nullptr && copy >= 0)
            close(copy);
        return stream;
    }
    case ReplacementFile::Start::InPlace:
        break;
    case ReplacementFile::Start::Failed:
        return nullptr;
    }
    // The folder takes no new name: the file is written through the open that asked what
    // "wb" asks, and emptied only now that it is known to be the one to write.
    struct stat info { };
    if (fstat(opened.Get(), &info) != 0 || (fcntl(opened.Get(), F_GETFL) & O_ACCMODE) != O_WRONLY
        || ftruncate(opened.Get(), 0) != 0)
        return nullptr;
    return inPlace(std::move(opened), info);
}

FILE* ReplacingFile::inPlace(OwnedDescriptor fd, const struct stat& expected)
{
    // Opened without waiting; written as "wb" writes, waiting for a reader's room.
    int flags = sameFile(fd.Get(), expected) ? fcntl(fd.Get(), F_GETFL) : -1;
    if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return nullptr;
    // What is written in place is the fetched file, however the fetch ends.
    replacement.reset();
    FILE* stream = fdopen(fd.Get(), "wb");
    if (stream != nullptr)
        fd.Release();
    return stream;
}

ReplacingFile::~ReplacingFile()
{
    if (file != nullptr)
        std::fclose(file);
}

void ReplacingFile::Write(const void* bytes, std::size_t n)
{
    if (n != 0 && std::fwrite(bytes, n, 1, file) != 1)
        writeFailed();
}

void ReplacingFile::Close()
{
    if (file == nullptr)
        return;
    FILE* open = file;
    file = nullptr;
    if (std::fclose(open) != 0 || (replacement != nullptr && !replacement->Close()))
        writeFailed();
}

void ReplacingFile::Replace()
{
    Close();
    if (replacement != nullptr && !replacement->Replace())
        writeFailed();
}

void ReplacingFile::writeFailed() const
{
    throw BaseException(L"Error:Unable to write local file %ls", path.c_str());
}

} // namespace Util
