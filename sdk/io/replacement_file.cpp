// A temporary beside the name it is to replace, created under a random name with O_EXCL
// and renamed inside one directory descriptor, so neither a name planted beforehand nor
// a change of the path above the directory decides which file is written or replaced.
// Every attribute the new file takes is read from what was open at the start, never by
// name later.
#include "io/replacement_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace Util {

namespace {

    // A name taken (by a file planted under it, or another writer) is skipped.
    const int kNameTries = 100;

    // A file's access list beyond its mode; a file with none has no such attribute.
    const char kAccessList[] = "system.posix_acl_access";

    // Random, so that another user of a shared directory cannot take the names in
    // advance.
    std::string randomSuffix()
    {
        unsigned char bytes[6] = {};
        // Should the system give no random bytes, the names repeat, and O_EXCL still
        // refuses one that is taken.
        (void)getrandom(bytes, sizeof bytes, 0);
        std::string suffix = ".part-";
        for (unsigned char byte : bytes) {
            suffix += "0123456789abcdef"[byte >> 4];
            suffix += "0123456789abcdef"[byte & 15];
        }
        return suffix;
    }

    // "<name>.part-<random>", the name cut so the whole stays within NAME_MAX bytes; a
    // cut never splits a UTF-8 character.
    std::string temporaryName(const std::string& name)
    {
        std::string suffix = randomSuffix();
        std::size_t keep = name.size();
        if (keep + suffix.size() > NAME_MAX) {
            keep = NAME_MAX - suffix.size();
            while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
                --keep;
        }
        return name.substr(0, keep) + suffix;
    }

    // An O_PATH descriptor gives no attributes on older systems, but its entry in /proc
    // does; where /proc is missing, the list cannot be read.
    ssize_t readAccessList(int fd, void* list, std::size_t size)
    {
        ssize_t got = fgetxattr(fd, kAccessList, list, size);
        if (got < 0 && errno == EBADF)
            got = getxattr(("/proc/self/fd/" + std::to_string(fd)).c_str(), kAccessList, list, size);
        return got;
    }

} // namespace

ReplacementFile::ReplacementFile(int directory, std::string name)
    : directory(directory)
    , name(std::move(name))
    , writtenDevice(0)
    , writtenInode(0)
    , attributesGiven(false)
{
}

ReplacementFile::~ReplacementFile()
{
    fd = OwnedDescriptor();
    // A file another user put under the temporary's name is theirs to remove.
    if (!temporary.empty() && holds(temporary, writtenDevice, writtenInode))
        unlinkat(directory.Get(), temporary.c_str(), 0);
}

ReplacementFile::Start ReplacementFile::Begin(int old, int readable)
{
    if (old >= 0) {
        if (readable < 0)
            readable = old;
        struct stat info { };
        if (fstat(readable, &info) != 0)
            return Start::Failed;
        if (!S_ISREG(info.st_mode))
            return Start::InPlace;
        Replaced was { info.st_dev, info.st_ino, info.st_uid, info.st_gid, info.st_mode, std::nullopt };
        ssize_t size = readAccessList(readable, nullptr, 0);
        if (size >= 0) {
            std::vector<char> list(static_cast<std::size_t>(size));
            size = readAccessList(readable, list.data(), list.size());
            if (size < 0)
                return Start::Failed;
            list.resize(static_cast<std::size_t>(size));
            was.accessList = std::move(list);
        } else if (errno != ENODATA && errno != ENOTSUP) {
            return Start::Failed;
        }
        // Device and inode name a file only while it lives: held open, its inode number
        // cannot pass to a file that someone puts at the name meanwhile.
        heldReplaced = OwnedDescriptor(fcntl(old, F_DUPFD_CLOEXEC, 0));
        if (heldReplaced.Get() < 0)
            return Start::Failed;
        replaced = std::move(was);
    }
    // The old file's bytes may be private: until its attributes are given, the new file
    // is the owner's alone.
    mode_t mode = replaced ? 0600 : 0666;
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        std::string candidate = temporaryName(name);
        fd = OwnedDescriptor(
            openat(directory.Get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd.Get() >= 0) {
            struct stat written { };
            if (fstat(fd.Get(), &written) != 0) {
                unlinkat(directory.Get(), candidate.c_str(), 0);
                return Start::Failed;
            }
            temporary = candidate;
            writtenDevice = written.st_dev;
            writtenInode = written.st_ino;
            // Held after Close for the same reason as the replaced file.
            heldWritten = OwnedDescriptor(fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0));
            return heldWritten.Get() < 0 ? Start::Failed : Start::Replacing;
        }
        // Where nothing stood, there is nothing to write in place either.
        if (replaced && (errno == EACCES || errno == EROFS || errno == EPERM))
            return Start::InPlace;
        if (errno != EEXIST)
            return Start::Failed;
    }
    return Start::Failed;
}

bool ReplacementFile::holds(const std::string& entry, dev_t device, ino_t inode) const
{
    struct stat now { };
    return fstatat(directory.Get(), entry.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == device
        && now.st_ino == inode;
}

bool ReplacementFile::HoldsReplaced() const
{
    return replaced && holds(name, replaced->device, replaced->inode);
}

bool ReplacementFile::takeAttributes()
{
    mode_t mode = replaced->mode & 0777;
    // Only root may give the file away, and only a member of a group may give it that
    // group. Where the group stays this process's, or the folder's, no member of it
    // gains what the old file's group had.
    if (fchown(fd.Get(), replaced->owner, replaced->group) != 0) {
        if (errno != EPERM)
            return false;
        if (fchown(fd.Get(), static_cast<uid_t>(-1), replaced->group) != 0) {
            // Under an access list the group's bits are the list's mask, and clearing them
            // would take away what the list gives the users it names.
            if (errno != EPERM || replaced->accessList)
                return false;
            mode &= ~static_cast<mode_t>(070);
        }
    }
    // A list inherited from the folder's default would grant what the old file did not.
    if (replaced->accessList) {
        const std::vector<char>& list = *replaced->accessList;
        if (fsetxattr(fd.Get(), kAccessList, list.data(), list.size(), 0) != 0)
            return false;
    } else if (fremovexattr(fd.Get(), kAccessList) != 0 && errno != ENODATA && errno != ENOTSUP) {
        return false;
    }
    return fchmod(fd.Get(), mode) == 0;
}

bool ReplacementFile::Close()
{
    attributesGiven = !replaced || takeAttributes();
    int saved = errno;
    bool closed = close(fd.Release()) == 0;
    if (!attributesGiven)
        errno = saved;
    return attributesGiven && closed;
}

bool ReplacementFile::Replace()
{
    if (!attributesGiven || temporary.empty())
        return false;
    // In a folder that other users may write, the temporary can be renamed away and a
    // file of theirs put under its name.
    if (!holds(temporary, writtenDevice, writtenInode))
        return false;
    // Only over what stood at the start: anything else now at the name, not followed, is
    // left alone. A user who could put it there between this look and the rename could
    // as well remove it, and the rename replaces the entry, never what it leads to. Where
    // nothing stood, the kernel itself refuses a name that anything took meanwhile.
    if (replaced && !HoldsReplaced())
        return false;
    if (renameat2(directory.Get(), temporary.c_str(), directory.Get(), name.c_str(),
            replaced ? 0 : RENAME_NOREPLACE)
        != 0)
        return false;
    temporary.clear();
    return true;
}

} // namespace Util
