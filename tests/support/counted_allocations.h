// The program's own operator new and delete, which every allocation through them passes,
// the library's included: the bytes asked for are counted, so a test can tell work that
// copies text as long as a whole path from work that copies what it changes, and so are
// the bytes held at once, so that it can tell what work keeps from what it passes through.
// It defines them: include it in one source file of a program.
#pragma once

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace fixture {

inline std::atomic<long> sAllocatedBytes { 0 };
// The bytes of the blocks held, as the allocator counts them, and the most held since a
// test last set sPeakHeldBytes to sHeldBytes.
inline std::atomic<long> sHeldBytes { 0 };
inline std::atomic<long> sPeakHeldBytes { 0 };

inline void countHeld(void* block, long sign)
{
    long held = sHeldBytes += sign * static_cast<long>(malloc_usable_size(block));
    if (held > sPeakHeldBytes)
        sPeakHeldBytes = held;
}

} // namespace fixture

// Every form is replaced, the arrays' and the nothrow ones included: a sanitizer that
// serves the forms left alone would see its blocks freed by free and report a mismatch.
// GCC takes the free of a delete inlined where a new's block goes for a mismatch; the new
// here is malloc.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size)
{
    fixture::sAllocatedBytes += static_cast<long>(size);
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        fixture::countHeld(block, 1);
        return block;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return operator new(size); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept
{
    return operator new(size, nothrow);
}

void operator delete(void* block) noexcept
{
    if (block != nullptr)
        fixture::countHeld(block, -1);
    std::free(block);
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete(block); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
