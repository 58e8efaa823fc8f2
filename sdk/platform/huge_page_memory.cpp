// Memory in 2 MiB pages through mmap and madvise.
#include "platform/huge_page_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

const std::size_t kHugePage = std::size_t(2) << 20;

// The kernel gives a 2 MiB page only for a 2 MiB range wholly inside the mapping, so the
// mapping covers whole ones.
std::size_t wholeHugePages(std::size_t size) { return (size + kHugePage - 1) & ~(kHugePage - 1); }

} // namespace

void* CuPlatformMapHugePages(std::size_t size)
{
    std::size_t length = wholeHugePages(size);
    if (size == 0 || length < size || length + kHugePage < length)
        return nullptr;
    // mmap aligns to 4 KiB only: 2 MiB more are mapped, and what lies outside the
    // aligned range is given back at both ends.
    void* space
        = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (space == MAP_FAILED)
        return nullptr;
    std::uintptr_t start = reinterpret_cast<std::uintptr_t>(space);
    std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned != start)
        munmap(space, aligned - start);
    munmap(reinterpret_cast<void*>(aligned + length), start + kHugePage - aligned);
    void* block = reinterpret_cast<void*>(aligned);
    // EINVAL where the kernel has no transparent huge pages: the pages would be 4 KiB
    // ones, no better than the allocator's.
    if (madvise(block, length, MADV_HUGEPAGE) != 0) {
        munmap(block, length);
        return nullptr;
    }
    return block;
}

void CuPlatformUnmapHugePages(void* block, std::size_t size)
{
    if (block != nullptr)
        munmap(block, wholeHugePages(size));
}
