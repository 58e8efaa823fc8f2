// A local file that replaces its real name only when complete. Every decision is made on
// what was opened at the start: the file the name led to, and the folder that held it.
#include "inet/internal/replacing_file.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "core/exceptions.h"
#include "core/owned_buffer.h"
#include "core/system_path.h"

namespace Util {

namespace {

    // A file's access list beyond its mode; a file with none has no such attribute.
    const char kAccessList[] = "system.posix_acl_access";

    // Gives to the access list of from, or takes away its own when from has none: a list
    // inherited from the folder's default would grant what the old file did not. False
    // when it cannot be done.
    bool copyAccessList(int from, int to)
    {
        ssize_t size = fgetxattr(from, kAccessList, nullptr, 0);
        if (size < 0) {
            if (errno != ENODATA && errno != ENOTSUP)
                return false;
            return fremovexattr(to, kAccessList) == 0 || errno == ENODATA || errno == ENOTSUP;
        }
        std::vector<char> list(static_cast<std::size_t>(size));
        size = fgetxattr(from, kAccessList, list.data(), list.size());
        return size >= 0 && fsetxattr(to, kAccessList, list.data(), static_cast<std::size_t>(size), 0) == 0;
    }

} // namespace

ReplacingFile::ReplacingFile(const wchar_t* path)
    : path(path == nullptr ? L"" : path)
    , opened(-1)
    , openedInfo()
    , created(false)
    , file(nullptr)
{
    CuOwned<char> bytes(CuPathDupSystem(this->path.c_str()));
    // As "wb" opens, but nothing is emptied before it is known what to replace. A
    // terminal at the name does not become the process's own.
    if (bytes != nullptr) {
        opened = open(bytes.get(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        created = opened >= 0;
        if (!created && errno == EEXIST)
            opened = open(bytes.get(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    }
    if (opened >= 0 && fstat(opened, &openedInfo) == 0) {
        if (S_ISREG(openedInfo.st_mode) && openTemporary()) {
            int copy = dup(replacement->Descriptor());
            file = copy >= 0 ? fdopen(copy, "wb") : nullptr;
            if (file == nullptr && copy >= 0)
                close(copy);
        } else if (!S_ISREG(openedInfo.st_mode) || ftruncate(opened, 0) == 0) {
            file = fdopen(opened, "wb");
            if (file != nullptr)
                opened = -1;
        }
    }
    if (file == nullptr) {
        if (opened >= 0)
            close(opened);
        throw BaseException(L"Error:Unable to open local file %ls", this->path.c_str());
    }
}

bool ReplacingFile::openTemporary()
{
    // The system followed the links; the descriptor's entry in /proc names where they led.
    char where[PATH_MAX];
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(opened)).c_str(), where, sizeof where);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof where || where[0] != '/')
        return false;
    std::string real(where, static_cast<std::size_t>(n));
    std::size_t slash = real.rfind('/');
    name = real.substr(slash + 1);
    int folder = open(slash == 0 ? "/" : real.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    replacement = std::make_unique<ReplacementFile>(folder, name);
    // The folder was found by a name, which another user may have moved meanwhile: it
    // must be the one that holds the opened file. The old file's bytes may be private:
    // until its mode is given, the copy is the owner's alone.
    if (!holdsOpened() || !replacement->Create(0600)) {
        replacement.reset();
        return false;
    }
    return true;
}

ReplacingFile::~ReplacingFile()
{
    if (file != nullptr)
        std::fclose(file);
    if (opened >= 0)
        close(opened);
    // A fetch that fails leaves no file where none stood.
    if (created && replacement != nullptr && holdsOpened())
        unlinkat(replacement->Directory(), name.c_str(), 0);
}

bool ReplacingFile::holdsOpened() const
{
    struct stat now { };
    return fstatat(replacement->Directory(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0
        && now.st_dev == openedInfo.st_dev && now.st_ino == openedInfo.st_ino;
}

void ReplacingFile::Write(const void* bytes, std::size_t n)
{
    if (n != 0 && std::fwrite(bytes, n, 1, file) != 1)
        writeFailed();
}

void ReplacingFile::takeReplacedAttributes()
{
    int fd = fileno(file);
    // Owner and group first: a change of owner clears the set-id bits. Only root may give
    // the file away, and only a member of the group may give it that group.
    if (fchown(fd, openedInfo.st_uid, openedInfo.st_gid) != 0
        && fchown(fd, static_cast<uid_t>(-1), openedInfo.st_gid) != 0) {
        // Neither is permitted: the copy stays this user's, with this user's group.
    }
    // Without its list the mode's group bits, the list's mask, would widen the group.
    if (!copyAccessList(opened, fd))
        writeFailed();
    // A mode that cannot be given leaves the copy private, the safe side.
    fchmod(fd, openedInfo.st_mode & 07777);
}

void ReplacingFile::Close()
{
    if (file == nullptr)
        return;
    if (replacement != nullptr)
        takeReplacedAttributes();
    FILE* open = file;
    file = nullptr;
    bool closed = std::fclose(open) == 0;
    if (!closed || (replacement != nullptr && !replacement->Close()))
        writeFailed();
}

void ReplacingFile::Replace()
{
    Close();
    if (replacement == nullptr)
        return;
    // Only over the file opened at the start: anything else now at the name, not
    // followed, is left alone. A user who could put it there between this look and the
    // rename could as well remove it, and the rename replaces the entry, never what it
    // leads to.
    if (!holdsOpened() || !replacement->Replace())
        writeFailed();
    created = false;
}

void ReplacingFile::writeFailed() const
{
    throw BaseException(L"Error:Unable to write local file %ls", path.c_str());
}

} // namespace Util
