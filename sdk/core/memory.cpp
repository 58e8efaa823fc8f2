// Owned buffers: the system allocator under the library's names.
#include "core/memory.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

void* CuMalloc(std::size_t size) { return std::malloc(size); }

void* CuCalloc(std::size_t count, std::size_t size) { return std::calloc(count, size); }

void* CuRealloc(void* p, std::size_t size)
{
    // Freeing the block here makes size 0 give NULL, whatever realloc itself does for size 0. A
    // NULL p with size 0 still goes to realloc.
    if (size == 0 && p != nullptr) {
        std::free(p);
        return nullptr;
    }
    return std::realloc(p, size);
}

void CuFree(void* p) { std::free(p); }

void* CuClone(const void* src, std::size_t size)
{
    void* copy = std::malloc(size);
    // memcpy is skipped for size 0, so src may then be NULL.
    if (copy != nullptr && size > 0)
        std::memcpy(copy, src, size);
    return copy;
}

void CuFreeZ(void* pp)
{
    // pp has type void* so that any T** can be passed without a cast.
    void** slot = static_cast<void**>(pp);
    if (slot != nullptr && *slot != nullptr) {
        std::free(*slot);
        *slot = nullptr;
    }
}

void CuFreeAndZero(void* pp) { CuFreeZ(pp); }

void CuFreeMulti(void* p, ...)
{
    std::free(p);
    va_list args;
    va_start(args, p);
    // The loop stops at the first NULL argument, and arguments after it are not freed.
    while (void* next = va_arg(args, void*))
        std::free(next);
    va_end(args);
}

void CuFreeMultiZ(void* pp, ...)
{
    CuFreeZ(pp);
    va_list args;
    va_start(args, pp);
    while (void* next = va_arg(args, void*))
        CuFreeZ(next);
    va_end(args);
}
