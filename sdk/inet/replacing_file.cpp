// A local file that replaces its real name only when complete.
#include "inet/internal/replacing_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/exceptions.h"
#include "core/owned_buffer.h"
#include "core/system_path.h"

namespace Util {

namespace {

    // Names already taken (by another transfer to the same file) are skipped.
    const int kNameTries = 100;
    // The links the system itself follows in one path before it gives up with ELOOP.
    const int kLinkHops = 40;
    std::atomic<unsigned> sNameCounter { 0 };

    // The folder part of a path with its closing '/'; empty for a bare name.
    std::string folderOf(const std::string& path)
    {
        std::size_t slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }

    // The file that the links at path lead to, which need not exist yet (a dangling link
    // creates its target, as an open would). False for a loop of links.
    bool followLinks(std::string& path)
    {
        for (int hop = 0; hop < kLinkHops; ++hop) {
            struct stat info { };
            if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
                return true;
            char link[PATH_MAX];
            ssize_t n = readlink(path.c_str(), link, sizeof link);
            if (n <= 0 || static_cast<std::size_t>(n) == sizeof link)
                return false;
            std::string to(link, static_cast<std::size_t>(n));
            path = to[0] == '/' ? to : folderOf(path) + to;
        }
        return false;
    }

    // "<name>.part-<pid>-<n>" beside the target, the name cut so the whole stays within
    // NAME_MAX bytes; a cut never splits a UTF-8 character.
    std::string temporaryName(const std::string& target, unsigned serial)
    {
        std::string folder = folderOf(target);
        std::string name = target.substr(folder.size());
        std::string suffix = ".part-" + std::to_string(getpid()) + "-" + std::to_string(serial);
        std::size_t keep = name.size();
        if (keep + suffix.size() > NAME_MAX) {
            keep = NAME_MAX - suffix.size();
            while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
                --keep;
        }
        return folder + name.substr(0, keep) + suffix;
    }

    FILE* openForWriting(int fd)
    {
        if (fd == -1)
            return nullptr;
        FILE* file = fdopen(fd, "wb");
        if (file == nullptr)
            close(fd);
        return file;
    }

} // namespace

ReplacingFile::ReplacingFile(const wchar_t* path)
    : path(path == nullptr ? L"" : path)
    , file(nullptr)
    , replaced(false)
{
    CuOwned<char> bytes(CuPathDupSystem(this->path.c_str()));
    if (bytes != nullptr) {
        target = bytes.get();
        if (followLinks(target) && !openTemporary()) {
            // The folder refuses a new name, but the file itself may be writable.
            file = openForWriting(open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        }
    }
    if (file == nullptr)
        throw BaseException(L"Error:Unable to open local file %ls", this->path.c_str());
}

bool ReplacingFile::openTemporary()
{
    struct stat info { };
    // The old file's bytes may be private: until its mode is known to be given, the copy
    // is the owner's alone. A new file gets what a plain creation gives it.
    mode_t mode = stat(target.c_str(), &info) == 0 ? 0600 : 0666;
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        std::string name = temporaryName(target, ++sNameCounter);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd == -1 && errno == EEXIST)
            continue;
        file = openForWriting(fd);
        if (file == nullptr) {
            if (fd != -1)
                unlink(name.c_str());
            return false;
        }
        temporary = name;
        return true;
    }
    return false;
}

ReplacingFile::~ReplacingFile()
{
    if (file != nullptr)
        std::fclose(file);
    if (!replaced && !temporary.empty())
        unlink(temporary.c_str());
}

void ReplacingFile::Write(const void* bytes, std::size_t n)
{
    if (n != 0 && std::fwrite(bytes, n, 1, file) != 1)
        writeFailed();
}

void ReplacingFile::takeReplacedMode()
{
    struct stat info { };
    if (temporary.empty() || stat(target.c_str(), &info) != 0)
        return;
    int fd = fileno(file);
    // Owner and group first: a change of owner clears the set-id bits. Only root may give
    // the file away, and only a member of the group may give it that group.
    if (fchown(fd, info.st_uid, info.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0) {
        // Neither is permitted: the copy stays this user's, with this user's group.
    }
    // A mode that cannot be given leaves the copy private, the safe side.
    fchmod(fd, info.st_mode & 07777);
}

void ReplacingFile::Close()
{
    FILE* open = file;
    if (open == nullptr)
        return;
    takeReplacedMode();
    file = nullptr;
    if (std::fclose(open) != 0)
        writeFailed();
}

void ReplacingFile::Replace()
{
    Close();
    if (!temporary.empty() && rename(temporary.c_str(), target.c_str()) != 0)
        writeFailed();
    replaced = true;
}

void ReplacingFile::writeFailed() const
{
    throw BaseException(L"Error:Unable to write local file %ls", path.c_str());
}

} // namespace Util
