// Chains of folders far deeper than the paths the system takes whole, made and changed
// through descriptors: the deep trees of the file search's tests and benchmark.
#pragma once

#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fixture {

// A chain of directories of the name given under root, as deep as given. Each level's
// directory is handed to make. Throws when a level is not made.
inline void makeChain(const std::string& root, int depth, const std::function<void(int level, int fd)>& make,
    const std::string& name = "d")
{
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 1; level <= depth && fd != -1; ++level) {
        int inner = mkdirat(fd, name.c_str(), 0755) == 0
            ? openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
            : -1;
        close(fd);
        fd = inner;
        if (fd != -1)
            make(level, fd);
    }
    if (fd == -1)
        throw std::runtime_error("a level of the chain was not made below " + root);
    close(fd);
}

// Moves each level of the chain of d below root that lies below the middle of its depth
// into away, as away/<its level>, one rename each, so that no way back from any of them
// leads into the chain; or back into the chain. Throws when a level does not move.
inline void moveLowerLevels(const std::string& root, int depth, const std::string& away, bool back)
{
    int fd = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int level = 1; level <= depth / 2; ++level) {
        int inner = openat(fd, "d", O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = inner;
    }
    int awayFd = open(away.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int level = depth / 2 + 1; level <= depth; ++level) {
        std::string name = std::to_string(level);
        int from = back ? awayFd : fd;
        int to = back ? fd : awayFd;
        const char* was = back ? name.c_str() : "d";
        const char* becomes = back ? "d" : name.c_str();
        int moved = renameat(from, was, to, becomes) == 0
            ? openat(to, becomes, O_PATH | O_DIRECTORY | O_CLOEXEC)
            : -1;
        close(fd);
        fd = moved;
    }
    close(awayFd);
    if (fd == -1)
        throw std::runtime_error("a level did not move below " + root);
    close(fd);
}

} // namespace fixture
