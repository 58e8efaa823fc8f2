// A file descriptor closed when its holder goes, so that no path out of a walk or an
// open leaks one.
#pragma once

#include <unistd.h>
#include <utility>

namespace Util {

class OwnedDescriptor {
public:
    explicit OwnedDescriptor(int fd = -1)
        : fd(fd)
    {
    }
    OwnedDescriptor(OwnedDescriptor&& other) noexcept
        : fd(std::exchange(other.fd, -1))
    {
    }
    OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~OwnedDescriptor()
    {
        if (fd >= 0)
            close(fd);
    }

    int Get() const { return fd; }
    // The descriptor is the caller's from now on.
    int Release() { return std::exchange(fd, -1); }

private:
    int fd;
};

} // namespace Util
