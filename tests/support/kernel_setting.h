// A kernel setting of the file system (fs.protected_symlinks and its kin) changed for the
// life of a test and put back as it was, and the four protections as a stock Debian
// system sets them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "support/test_files.h"

namespace fixture {

// The settings are the whole system's, and the tests run side by side, each in a process
// of its own: one process at a time holds them, through a lock on a file all of them open,
// taken by the first setting a process holds and given up with the last.
class KernelSettingsLock {
public:
    KernelSettingsLock()
    {
        if (holders++ == 0) {
            fd = open("/tmp/kit-tests-kernel-settings.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0)
                flock(fd, LOCK_EX);
        }
    }
    ~KernelSettingsLock()
    {
        if (--holders == 0 && fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    KernelSettingsLock(const KernelSettingsLock&) = delete;
    KernelSettingsLock& operator=(const KernelSettingsLock&) = delete;

private:
    static inline int holders = 0;
    static inline int fd = -1;
};

// Sets a kernel setting for the life of the object and puts back what was there; where
// the setting cannot be written, Set() is false and the test is skipped. What the setting
// reads meanwhile is this test's alone.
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

    KernelSettingsLock lock;
    std::string path;
    std::string old;
    bool changed = false;
};

// The kernel's link, FIFO and file protections as a stock Debian system sets them.
class StockProtections {
public:
    bool Set() { return links.Set("1") && hardLinks.Set("1") && fifos.Set("1") && regular.Set("1"); }

private:
    KernelSetting links { "protected_symlinks" };
    KernelSetting hardLinks { "protected_hardlinks" };
    KernelSetting fifos { "protected_fifos" };
    KernelSetting regular { "protected_regular" };
};

// Runs check under this machine's protections, then under a stock Debian system's, each
// run traced by the protections it has; the test skips the second where they cannot be set.
template <typename Check> void underBothProtections(Check check)
{
    for (bool stock : { false, true }) {
        StockProtections protections;
        if (stock && !protections.Set())
            GTEST_SKIP() << "the kernel's protections cannot be set here";
        SCOPED_TRACE(stock ? "stock protections" : "this machine's protections");
        check();
    }
}

// Checks each row, traced by its name, under both protections as above.
template <typename Rows, typename Check> void eachRowUnderBothProtections(const Rows& rows, Check check)
{
    underBothProtections([&] {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            check(row);
        }
    });
}

} // namespace fixture
