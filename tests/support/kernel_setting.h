// A kernel setting of the file system (fs.protected_symlinks and its kin) changed for the
// life of a test and put back as it was.
#pragma once

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "support/test_files.h"

namespace fixture {

// Sets a kernel setting for the life of the object and puts back what was there; where
// the setting cannot be written, Set() is false and the test is skipped.
class KernelSetting {
public:
    // name as under /proc/sys/fs, such as "protected_symlinks"
    explicit KernelSetting(std::string name)
        : path("/proc/sys/fs/" + std::move(name))
        , old(readFileBytes(path))
    {
    }
    ~KernelSetting()
    {
        if (changed)
            write(old);
    }
    KernelSetting(const KernelSetting&) = delete;
    KernelSetting& operator=(const KernelSetting&) = delete;

    bool Set(const std::string& value)
    {
        changed = !old.empty() && write(value + "\n") && readFileBytes(path) == value + "\n";
        return changed;
    }

private:
    bool write(const std::string& value) const
    {
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        bool written
            = fd >= 0 && ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
        if (fd >= 0)
            close(fd);
        return written;
    }

    std::string path;
    std::string old;
    bool changed = false;
};

} // namespace fixture
