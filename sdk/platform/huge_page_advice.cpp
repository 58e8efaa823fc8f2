// Huge-page advice for blocks from glibc's malloc, through malloc_usable_size and madvise.
#include "platform/huge_page_advice.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

std::uintptr_t pageSize() { return static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)); }

} // namespace

std::size_t CuPlatformHugePageCapacity(std::size_t size)
{
    if (size < kPlatformHugePage || size + 2 * pageSize() < size)
        return size;
    return ((size + 2 * pageSize()) & ~(kPlatformHugePage - 1)) - pageSize();
}

void CuPlatformAdviseHugePages(void* block)
{
    if (block == nullptr)
        return;
    // glibc maps a large block by itself, its header in the mapping's first page, and its
    // usable size runs to the mapping's end, a page boundary. A block in the heap never
    // ends on one: its usable size runs 8 bytes into the header of the chunk after it.
    // The advice covers the mapping exactly: a part of it would split the mapping in two,
    // and realloc could then only grow it by a copy.
    std::size_t usable = malloc_usable_size(block);
    std::uintptr_t end = reinterpret_cast<std::uintptr_t>(block) + usable;
    if (usable < kPlatformHugePage || end % pageSize() != 0)
        return;
    std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block) & ~(pageSize() - 1);
    // EINVAL where the kernel has no transparent huge pages: the 4 KiB pages stay.
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}
