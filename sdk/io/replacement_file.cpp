// A temporary beside the name it is to replace, created under a random name with O_EXCL
// and renamed inside one directory descriptor, so neither a name planted beforehand nor
// a change of the path above the directory decides which file is written or replaced.
#include "io/replacement_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <utility>

namespace Util {

namespace {

    // A name taken (by a file planted under it, or another writer) is skipped.
    const int kNameTries = 100;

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

} // namespace

ReplacementFile::ReplacementFile(int directory, std::string name)
    : directory(directory)
    , name(std::move(name))
    , fd(-1)
{
}

ReplacementFile::~ReplacementFile()
{
    if (fd >= 0)
        close(fd);
    if (!temporary.empty())
        unlinkat(directory, temporary.c_str(), 0);
    if (directory >= 0)
        close(directory);
}

bool ReplacementFile::Create(mode_t mode)
{
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        std::string candidate = temporaryName(name);
        fd = openat(directory, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            temporary = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool ReplacementFile::Close()
{
    int closed = close(fd);
    fd = -1;
    return closed == 0;
}

bool ReplacementFile::Replace()
{
    if (renameat(directory, temporary.c_str(), directory, name.c_str()) != 0)
        return false;
    temporary.clear();
    return true;
}

} // namespace Util
