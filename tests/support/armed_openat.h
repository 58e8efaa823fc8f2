// The program's own openat, which every openat of the program passes, the library's
// included: counted, and when the armed name is about to be opened with the armed flags
// (a directory, unless told otherwise), the armed change runs first, once, so a program
// changes a tree at an exact moment of a search or a fetch without waiting. It defines
// openat: include it in one source file of a program.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <utility>

namespace fixture {

inline std::atomic<long> sOpenats { 0 };
inline std::atomic<const char*> sArmedName { nullptr };
inline std::atomic<int> sArmedFlags { O_DIRECTORY };
inline std::function<void()> sArmedChange;

// Arms the change for the next open of that name whose flags hold all of flags; a forked
// child inherits it.
inline void armOpenat(const char* name, std::function<void()> change, int flags = O_DIRECTORY)
{
    sArmedChange = std::move(change);
    sArmedFlags = flags;
    sArmedName = name;
}

// Arms a change for a scope.
struct ArmedChange {
    ArmedChange(const char* name, std::function<void()> change, int flags = O_DIRECTORY)
    {
        armOpenat(name, std::move(change), flags);
    }
    ~ArmedChange() { sArmedName = nullptr; }
    ArmedChange(const ArmedChange&) = delete;
    ArmedChange& operator=(const ArmedChange&) = delete;
};

} // namespace fixture

extern "C" int openat(int directory, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    using Openat = int (*)(int, const char*, int, ...);
    static const auto real = reinterpret_cast<Openat>(dlsym(RTLD_NEXT, "openat"));
    ++fixture::sOpenats;
    const char* armed = fixture::sArmedName;
    int armedFlags = fixture::sArmedFlags;
    if (armed != nullptr && (flags & armedFlags) == armedFlags && std::strcmp(path, armed) == 0
        && fixture::sArmedName.compare_exchange_strong(armed, nullptr))
        fixture::sArmedChange();
    return real(directory, path, flags, mode);
}
