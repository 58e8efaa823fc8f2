// A local file that replaces its real name only when complete. Every decision is made on
// what the kernel reached, in one look at the name in its folder or in one open of the
// name, never by finding a file again by a path.
#include "inet/internal/replacing_file.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/exceptions.h"
#include "core/owned_buffer.h"
#include "core/system_path.h"
#include "io/owned_descriptor.h"

namespace Util {

namespace {

    // As "wb" opens a regular file at a name, without O_TRUNC: with O_CREAT, so that the
    // kernel's protections of files in shared folders apply; but never through a link put
    // at the name meanwhile, and never waiting, should a FIFO be put there.
    const int kStanding = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // Should the name be emptied just before that open, the open makes a file, and it has
    // no permission bits: the mark by which the fetch knows it made it.
    const mode_t kMadeByTheOpen = 0;
    // As "wb" opens anything else (a link, a FIFO, a device), following links, without
    // O_TRUNC and without waiting for a FIFO's reader.
    const int kReached = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const mode_t kNewFile = 0666;
    // Bytes asked of the system per copy step.
    const std::size_t kCopyStep = std::size_t(1) << 30;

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

    bool sameFile(int fd, const struct stat& expected)
    {
        struct stat info { };
        return fd >= 0 && fstat(fd, &info) == 0 && info.st_dev == expected.st_dev
            && info.st_ino == expected.st_ino;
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

    // A stream over a descriptor of its own for the file fd holds; null when none.
    FILE* streamOver(int fd)
    {
        int copy = fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0);
        FILE* stream = copy >= 0 ? fdopen(copy, "wb") : nullptr;
        if (stream == nullptr && copy >= 0)
            close(copy);
        return stream;
    }

    // A file no name leads to and no one can link in, for the bytes of a file that is
    // written only once they are whole. The library reads no environment variable, so
    // it lies in /tmp.
    OwnedDescriptor unnamedTemporary()
    {
        return OwnedDescriptor(::open("/tmp", O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600));
    }

    // How many of the n bytes the file took, written straight through its descriptor.
    std::size_t writtenThrough(int fd, const char* bytes, std::size_t n)
    {
        std::size_t taken = 0;
        while (taken < n) {
            ssize_t wrote = ::write(fd, bytes + taken, n - taken);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                break;
            taken += static_cast<std::size_t>(wrote);
        }
        return taken;
    }

    // Empties to and writes into it all that from holds, by the system's own copy: within
    // the kernel, or between two files where the copy cannot cross file systems. To is
    // left at the end of what it took, for what is written next.
    bool copiedInto(int to, int from)
    {
        if (ftruncate(to, 0) != 0)
            return false;
        off_t in = 0;
        off_t out = 0;
        ssize_t n;
        while ((n = copy_file_range(from, &in, to, &out, kCopyStep, 0)) > 0) { }
        if (n != 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
        if (lseek(to, out, SEEK_SET) != out)
            return false;
        if (n == 0)
            return true;
        while ((n = sendfile(to, from, &in, kCopyStep)) > 0) { }
        return n == 0;
    }

} // namespace

ReplacingFile::ReplacingFile(const wchar_t* path)
    : path(path == nullptr ? L"" : path)
    , file(nullptr)
{
    CuOwned<char> bytes(CuPathDupSystem(this->path.c_str()));
    if (bytes == nullptr || !open(bytes.get()))
        throw BaseException(L"Error:Unable to open local file %ls", this->path.c_str());
}

// Our code never follows a link and never walks a name twice: the name is looked at once
// in its folder, and where it holds anything but a regular file, the system opens it
// once, following its links as "wb" does, and that open's descriptor is what is written.
bool ReplacingFile::open(const char* bytes)
{
    std::optional<Place> place = placeOfName(bytes);
    if (!place)
        return false;
    OwnedDescriptor look(openat(place->folder.Get(), place->name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (look.Get() < 0) {
        // Nothing stands at the name: nothing is made there before the new file is whole.
        if (errno != ENOENT)
            return false;
        return replace(std::move(place->folder), place->name, OwnedDescriptor(), OwnedDescriptor());
    }
    struct stat info { };
    if (fstat(look.Get(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    if (S_ISREG(info.st_mode))
        return standing(std::move(place->folder), place->name, std::move(look), info);
    return reached(place->folder.Get(), place->name);
}

bool ReplacingFile::standing(
    OwnedDescriptor held, const std::string& name, OwnedDescriptor look, const struct stat& info)
{
    int folder = held.Get();
    OwnedDescriptor opened(openat(folder, name.c_str(), O_WRONLY | kStanding, kMadeByTheOpen));
    if (opened.Get() < 0) {
        // A running program cannot be opened for writing, yet it is replaced (it goes on
        // running from its old file) where this user may write the very file the look
        // found: the name may lead to another since.
        if (errno != ETXTBSY || faccessat(look.Get(), "", W_OK, AT_EMPTY_PATH | AT_EACCESS) != 0)
            return false;
        return replace(std::move(held), name, std::move(look), OwnedDescriptor());
    }
    if (!sameFile(opened.Get(), info)) {
        removeIfMade(folder, name, opened.Get());
        return false;
    }
    return replace(std::move(held), name, std::move(look), std::move(opened));
}

bool ReplacingFile::reached(int folder, const std::string& name)
{
    // Made first: the open may make a link's missing target, so nothing that can fail
    // for want of a descriptor or of room may come after it.
    OwnedDescriptor temporary = unnamedTemporary();
    OwnedDescriptor opened(openat(folder, name.c_str(), kReached, kNewFile));
    struct stat info { };
    if (opened.Get() < 0 || fstat(opened.Get(), &info) != 0)
        return false;
    // A FIFO, a pipe or a device is written in place, as "wb" writes it.
    if (!S_ISREG(info.st_mode))
        return inPlace(std::move(opened));
    // With no temporary to be had (/tmp full, read-only or without unnamed files, no
    // descriptor left), a regular file is emptied and written in place, as "wb" writes it.
    if (temporary.Get() < 0)
        return emptiedInPlace(std::move(opened));
    // Otherwise it keeps its bytes until the fetched ones are whole, and then takes them
    // through this descriptor, keeping its inode, mode, owner and access list.
    contentOf = std::move(opened);
    fetched = std::move(temporary);
    return true;
}

bool ReplacingFile::replace(
    OwnedDescriptor folder, const std::string& name, OwnedDescriptor old, OwnedDescriptor opened)
{
    replacement = std::make_unique<ReplacementFile>(folder.Release(), name);
    switch (replacement->Begin(old.Get(), opened.Get())) {
    case ReplacementFile::Start::Replacing:
        file = streamOver(replacement->Descriptor());
        return file != nullptr;
    case ReplacementFile::Start::InPlace:
        break;
    case ReplacementFile::Start::Failed:
        return false;
    }
    // The folder takes no new name: the file is written through the open that asked what
    // "wb" asks, and emptied only now that it is known to be the one to write.
    return opened.Get() >= 0 && emptiedInPlace(std::move(opened));
}

bool ReplacingFile::emptiedInPlace(OwnedDescriptor fd)
{
    return ftruncate(fd.Get(), 0) == 0 && inPlace(std::move(fd));
}

bool ReplacingFile::inPlace(OwnedDescriptor fd)
{
    // Opened without waiting; written as "wb" writes, waiting for a reader's room.
    int flags = fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return false;
    // What is written in place is the fetched file, however the fetch ends.
    replacement.reset();
    file = fdopen(fd.Get(), "wb");
    if (file != nullptr)
        fd.Release();
    return file != nullptr;
}

ReplacingFile::~ReplacingFile()
{
    if (file != nullptr)
        std::fclose(file);
}

void ReplacingFile::Write(const void* bytes, std::size_t n)
{
    const char* rest = static_cast<const char*>(bytes);
    if (fetched.Get() >= 0) {
        std::size_t aside = writtenThrough(fetched.Get(), rest, n);
        if (aside == n)
            return;
        // /tmp takes no more (full, or the user's quota spent): the file takes what the
        // temporary holds and the rest in place, as "wb" writes it.
        if (!copiedInto(contentOf.Get(), fetched.Get()) || !inPlace(std::move(contentOf)))
            writeFailed();
        fetched = OwnedDescriptor();
        rest += aside;
        n -= aside;
    }
    if (n != 0 && std::fwrite(rest, n, 1, file) != 1)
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
    if (contentOf.Get() >= 0 && !copiedInto(contentOf.Get(), fetched.Get()))
        writeFailed();
}

void ReplacingFile::writeFailed() const
{
    throw BaseException(L"Error:Unable to write local file %ls", path.c_str());
}

} // namespace Util
