// A local file that replaces its real name only when complete. Every decision is made on
// what was opened at the start: the file the name led to, and the folder that held it.
#include "inet/internal/replacing_file.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/exceptions.h"
#include "core/owned_buffer.h"
#include "core/system_path.h"
#include "io/owned_descriptor.h"

namespace Util {

namespace {

    // The most links the system follows in one path.
    const int kMaxLinks = 40;

    // As "wb" opens an existing file: with O_CREAT, so that the system's protections of
    // files in shared folders apply; but never through a link put at the name meanwhile,
    // and never waiting, should a FIFO be put there.
    const int kExisting = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

    // Where a path leads: a folder, held open, and a name in it.
    struct Place {
        OwnedDescriptor folder;
        std::string name;
    };

    OwnedDescriptor openFolder(const char* path)
    {
        return OwnedDescriptor(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
    }

    // The folder that holds what path leads to, found as the system finds it, one
    // component at a time, following links to the end; none for a path that names a
    // folder or cannot be followed. Unlike the name the system gives a descriptor, this
    // needs no /proc.
    std::optional<Place> findPlace(const std::string& path)
    {
        OwnedDescriptor folder = openFolder(path.starts_with('/') ? "/" : ".");
        std::string rest = path;
        for (int links = 0; folder.Get() >= 0;) {
            std::size_t start = rest.find_first_not_of('/');
            if (start == std::string::npos)
                return std::nullopt;
            std::size_t end = rest.find('/', start);
            std::string component = rest.substr(start, end == std::string::npos ? end : end - start);
            std::string after = end == std::string::npos ? "" : rest.substr(end);
            bool last = after.find_first_not_of('/') == std::string::npos;
            // A slash after the last name asks for a folder.
            if (last && !after.empty())
                return std::nullopt;
            OwnedDescriptor entry(openat(folder.Get(), component.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat info { };
            if (entry.Get() < 0 || fstat(entry.Get(), &info) != 0) {
                if (last && errno == ENOENT)
                    return Place { std::move(folder), component };
                return std::nullopt;
            }
            if (S_ISLNK(info.st_mode)) {
                char target[PATH_MAX];
                ssize_t n = readlinkat(entry.Get(), "", target, sizeof target);
                if (++links > kMaxLinks || n <= 0 || static_cast<std::size_t>(n) == sizeof target)
                    return std::nullopt;
                rest = std::string(target, static_cast<std::size_t>(n)) + after;
                if (target[0] == '/')
                    folder = openFolder("/");
            } else if (last) {
                return Place { std::move(folder), component };
            } else {
                folder = std::move(entry);
                rest = after;
            }
        }
        return std::nullopt;
    }

    bool sameFile(int fd, const struct stat& expected)
    {
        struct stat info { };
        return fstat(fd, &info) == 0 && info.st_dev == expected.st_dev && info.st_ino == expected.st_ino;
    }

} // namespace

ReplacingFile::ReplacingFile(const wchar_t* path)
    : path(path == nullptr ? L"" : path)
    , created(false)
    , file(nullptr)
{
    CuOwned<char> bytes(CuPathDupSystem(this->path.c_str()));
    if (bytes != nullptr)
        file = open(bytes.get());
    if (file == nullptr) {
        removeCreated();
        throw BaseException(L"Error:Unable to open local file %ls", this->path.c_str());
    }
}

FILE* ReplacingFile::open(const char* bytes)
{
    // The system follows the links, with its own limit and its protections for shared
    // folders; the folder found by following them again must lead to the same file.
    OwnedDescriptor reached(::open(bytes, O_PATH | O_CLOEXEC));
    struct stat info { };
    if (reached.Get() < 0 ? errno != ENOENT : fstat(reached.Get(), &info) != 0 || S_ISDIR(info.st_mode))
        return nullptr;
    if (reached.Get() >= 0 && !S_ISREG(info.st_mode)) {
        // A device, a FIFO or a socket is written where the system's own walk leads, as
        // "wb" writes it (a link such as /dev/stdout included); a FIFO with no reader
        // fails at once rather than wait for one.
        OwnedDescriptor device(::open(bytes, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
        int flags = device.Get() < 0 ? -1 : fcntl(device.Get(), F_GETFL);
        if (flags < 0 || fcntl(device.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0
            || !sameFile(device.Get(), info))
            return nullptr;
        return inPlace(std::move(device));
    }
    std::optional<Place> place = findPlace(bytes);
    if (!place)
        return nullptr;
    int folder = place->folder.Get();
    const char* name = place->name.c_str();
    OwnedDescriptor old;
    if (reached.Get() < 0) {
        old = OwnedDescriptor(
            openat(folder, name, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        created = old.Get() >= 0;
        if (!created || fstat(old.Get(), &info) != 0)
            return nullptr;
    } else {
        // Read for what the replacement takes from it, and never held open for writing: a
        // program running from it could not be, nor started while it was.
        old = OwnedDescriptor(openat(folder, name, O_RDONLY | kExisting, 0666));
        if (old.Get() < 0 && errno == EACCES) {
            // A file that may be written but not read: the open for writing asks what "wb"
            // asks, and the descriptor that reached the file stands for it from then on.
            OwnedDescriptor writable(openat(folder, name, O_WRONLY | kExisting, 0666));
            if (writable.Get() < 0 || !sameFile(writable.Get(), info))
                return nullptr;
            old = std::move(reached);
        }
        // The permission "wb" needs, asked of the file held, not of a name.
        if (old.Get() < 0 || !sameFile(old.Get(), info)
            || faccessat(old.Get(), "", W_OK, AT_EACCESS | AT_EMPTY_PATH) != 0)
            return nullptr;
    }

    replacement = std::make_unique<ReplacementFile>(place->folder.Release(), place->name);
    switch (replacement->Begin(old.Get())) {
    case ReplacementFile::Start::Replacing: {
        int copy = dup(replacement->Descriptor());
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
    // The folder takes no new name. The file is emptied only once it is known to be the
    // one to write.
    old = OwnedDescriptor(openat(folder, name, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (old.Get() < 0 || !sameFile(old.Get(), info) || ftruncate(old.Get(), 0) != 0)
        return nullptr;
    return inPlace(std::move(old));
}

FILE* ReplacingFile::inPlace(OwnedDescriptor fd)
{
    // What is written in place is the fetched file, however the fetch ends.
    replacement.reset();
    created = false;
    FILE* stream = fdopen(fd.Get(), "wb");
    if (stream != nullptr)
        fd.Release();
    return stream;
}

void ReplacingFile::removeCreated()
{
    // A fetch that fails leaves no file where none stood.
    if (created && replacement != nullptr && replacement->HoldsReplaced())
        unlinkat(replacement->Directory(), replacement->Name().c_str(), 0);
}

ReplacingFile::~ReplacingFile()
{
    if (file != nullptr)
        std::fclose(file);
    removeCreated();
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
    if (replacement == nullptr)
        return;
    if (!replacement->Replace())
        writeFailed();
    created = false;
}

void ReplacingFile::writeFailed() const
{
    throw BaseException(L"Error:Unable to write local file %ls", path.c_str());
}

} // namespace Util
