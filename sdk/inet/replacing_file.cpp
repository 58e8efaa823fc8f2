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

    // As "wb" opens an existing file: with O_CREAT, so that the system's protections of
    // files in shared folders apply; but never through a link put at the name meanwhile,
    // and never waiting, should a FIFO be put there.
    const int kStanding = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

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

    enum class Where { Found, Nowhere, Failed };

    // The folder and name of a file the system reached, from the name it gives the
    // descriptor (which holds no link), walked from the root without following any:
    // Nowhere for a pipe or a socket, which no folder holds; Failed without /proc, or
    // where the walk no longer leads there.
    Where placeOfFile(int fd, std::optional<Place>& place)
    {
        char path[PATH_MAX];
        ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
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
        place = Place { std::move(folder), rest };
        return Where::Found;
    }

    bool sameFile(int fd, const struct stat& expected)
    {
        struct stat info { };
        return fd >= 0 && fstat(fd, &info) == 0 && info.st_dev == expected.st_dev
            && info.st_ino == expected.st_ino;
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

// Our code never follows a link: every link on the way is followed by the system, in an
// open that applies its protections, and every open of a name looked at carries
// O_NOFOLLOW or is held against what the system reached.
FILE* ReplacingFile::open(const char* bytes)
{
    std::optional<Place> place = placeOfName(bytes);
    if (!place)
        return nullptr;
    OwnedDescriptor look(openat(place->folder.Get(), place->name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (look.Get() < 0) {
        if (errno != ENOENT)
            return nullptr;
        // Nothing stands at the name: the file is made there, and should anything appear
        // there meanwhile, a link included, the open fails.
        OwnedDescriptor made(openat(place->folder.Get(), place->name.c_str(),
            O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        created = made.Get() >= 0;
        if (!created)
            return nullptr;
        return replace(std::move(place->folder), place->name, std::move(made), OwnedDescriptor());
    }
    struct stat info { };
    if (fstat(look.Get(), &info) != 0)
        return nullptr;
    if (S_ISLNK(info.st_mode)) {
        // The system follows the link; what it reached is then found in its own folder,
        // and must still be what that folder holds under its name. A link whose target is
        // gone fails: nothing is made through a link.
        look = OwnedDescriptor(::open(bytes, O_PATH | O_CLOEXEC));
        if (look.Get() < 0 || fstat(look.Get(), &info) != 0 || S_ISDIR(info.st_mode))
            return nullptr;
        switch (placeOfFile(look.Get(), place)) {
        case Where::Found:
            look = OwnedDescriptor(
                openat(place->folder.Get(), place->name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (!sameFile(look.Get(), info))
                return nullptr;
            break;
        case Where::Nowhere:
            // A pipe or a socket, as /dev/stdout reaches one: opened by the same walk,
            // without O_CREAT, and written as "wb" writes it.
            return inPlace(
                OwnedDescriptor(::open(bytes, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)), info);
        case Where::Failed:
            return nullptr;
        }
    }
    int folder = place->folder.Get();
    const char* name = place->name.c_str();
    if (S_ISDIR(info.st_mode))
        return nullptr;
    if (!S_ISREG(info.st_mode)) {
        // A device, a FIFO or a socket is written in place, as "wb" writes it; a FIFO with
        // no reader fails at once rather than wait for one.
        return inPlace(OwnedDescriptor(openat(folder, name, O_WRONLY | kStanding, 0666)), info);
    }
    // Read for what the replacement takes from it, and never held open for writing: a
    // program running from it could not be, nor started while it was.
    OwnedDescriptor readable(openat(folder, name, O_RDONLY | kStanding, 0666));
    if (readable.Get() < 0 && errno == EACCES)
        // A file that may be written but not read: the open for writing asks what "wb"
        // asks, and its descriptor gives the attributes.
        readable = OwnedDescriptor(openat(folder, name, O_WRONLY | kStanding, 0666));
    // The permission "wb" needs, asked of the file held, not of a name.
    if (!sameFile(readable.Get(), info)
        || faccessat(readable.Get(), "", W_OK, AT_EACCESS | AT_EMPTY_PATH) != 0)
        return nullptr;
    return replace(std::move(place->folder), place->name, std::move(look), std::move(readable));
}

FILE* ReplacingFile::replace(
    OwnedDescriptor folder, const std::string& name, OwnedDescriptor old, OwnedDescriptor readable)
{
    struct stat info { };
    if (fstat(old.Get(), &info) != 0)
        return nullptr;
    replacement = std::make_unique<ReplacementFile>(folder.Release(), name);
    switch (replacement->Begin(old.Get(), readable.Get())) {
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
    // one to write; a FIFO put there meanwhile fails at once.
    OwnedDescriptor writable(openat(
        replacement->Directory(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!sameFile(writable.Get(), info) || ftruncate(writable.Get(), 0) != 0)
        return nullptr;
    return inPlace(std::move(writable), info);
}

FILE* ReplacingFile::inPlace(OwnedDescriptor fd, const struct stat& expected)
{
    // Opened without waiting; written as "wb" writes, waiting for a reader's room.
    int flags = sameFile(fd.Get(), expected) ? fcntl(fd.Get(), F_GETFL) : -1;
    if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return nullptr;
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
