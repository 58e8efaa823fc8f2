// Blocks in mappings of their own through mmap, mremap and madvise, recorded so that the
// library's free and realloc can tell them from malloc's.
#include "platform/huge_page_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>

namespace {

// Each block's start and the length of its mapping. A free of any pointer at a page
// boundary looks here: malloc gives few such pointers (its own mappings of large blocks
// never) and none inside a mapping recorded here, so the record alone decides. It is
// made once and never destroyed: a block may be freed while the program's statics are.
struct Record {
    std::mutex lock;
    std::map<std::uintptr_t, std::size_t> blocks;
};

Record& record()
{
    static Record* made = new Record;
    return *made;
}

std::size_t pageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Every page boundary is one of 4 KiB, whatever the page size.
bool atPageBoundary(const void* p) { return p != nullptr && address(p) % 4096 == 0; }

// size in whole pages; 0 where that would overflow.
std::size_t wholePages(std::size_t size)
{
    std::size_t rounded = (size + pageSize() - 1) & ~(pageSize() - 1);
    return rounded < size ? 0 : rounded;
}

// length bytes at a 2 MiB boundary: mmap aligns to a page only, so 2 MiB more are mapped
// and what lies outside the aligned range is given back at both ends. Only this thread
// knows the mapping yet, so what it gives back is its own.
void* mapAligned(std::size_t length)
{
    if (length + kPlatformHugePage < length)
        return nullptr;
    void* space = mmap(
        nullptr, length + kPlatformHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (space == MAP_FAILED)
        return nullptr;
    std::uintptr_t start = address(space);
    std::uintptr_t aligned = CuPlatformHugePageCapacity(start);
    if (aligned != start)
        munmap(space, aligned - start);
    munmap(reinterpret_cast<void*>(aligned + length), start + kPlatformHugePage - aligned);
    return reinterpret_cast<void*>(aligned);
}

// The block's mapping of old bytes made length bytes long, in place where the space after
// it is free, else moved by the kernel, which keeps the advice and moves 2 MiB pages
// whole. A mapping of whole 2 MiB pages is placed at a 2 MiB boundary by recent Linux
// kernels, so a growing block is moved as one and cut back to its length after: the
// cut leaves its last, partial 2 MiB in 4 KiB pages. MAP_FAILED when refused.
void* remapped(void* block, std::size_t old, std::size_t length)
{
    if (length <= old)
        return mremap(block, old, length, 0);
    std::size_t placed = CuPlatformHugePageCapacity(length);
    void* moved = mremap(block, old, placed, MREMAP_MAYMOVE);
    if (moved != MAP_FAILED && placed != length)
        munmap(static_cast<char*>(moved) + length, placed - length);
    return moved;
}

} // namespace

std::size_t CuPlatformHugePageCapacity(std::size_t size)
{
    std::size_t rounded = (size + kPlatformHugePage - 1) & ~(kPlatformHugePage - 1);
    return rounded < size ? size : rounded;
}

void* CuPlatformMapHugePageBlock(std::size_t size)
{
    std::size_t length = wholePages(size);
    if (length == 0)
        return nullptr;
    void* block = mapAligned(length);
    if (block == nullptr)
        return nullptr;
    // EINVAL where the kernel has no transparent huge pages: the 4 KiB pages stay.
    madvise(block, length, MADV_HUGEPAGE);
    try {
        std::lock_guard<std::mutex> held(record().lock);
        record().blocks.emplace(address(block), length);
    } catch (...) {
        munmap(block, length);
        return nullptr;
    }
    return block;
}

bool CuPlatformIsHugePageBlock(const void* p)
{
    if (!atPageBoundary(p))
        return false;
    std::lock_guard<std::mutex> held(record().lock);
    return record().blocks.count(address(p)) != 0;
}

// The block's entry is out of the record while its mapping changes and goes back under
// the address it then has: a move frees the old range at once for any mapping, and the
// record never holds a range that is not the block's.
void* CuPlatformResizeHugePageBlock(void* block, std::size_t size)
{
    std::size_t length = wholePages(size);
    if (length == 0 || !atPageBoundary(block))
        return nullptr;
    auto entry = [&] {
        std::lock_guard<std::mutex> held(record().lock);
        return record().blocks.extract(address(block));
    }();
    if (entry.empty())
        return nullptr;
    void* resized = remapped(block, entry.mapped(), length);
    if (resized != MAP_FAILED) {
        entry.key() = address(resized);
        entry.mapped() = length;
    }
    std::lock_guard<std::mutex> held(record().lock);
    record().blocks.insert(std::move(entry));
    return resized == MAP_FAILED ? nullptr : resized;
}

bool CuPlatformUnmapHugePageBlock(void* p)
{
    if (!atPageBoundary(p))
        return false;
    std::size_t length = 0;
    {
        std::lock_guard<std::mutex> held(record().lock);
        auto entry = record().blocks.find(address(p));
        if (entry == record().blocks.end())
            return false;
        length = entry->second;
        record().blocks.erase(entry);
    }
    munmap(p, length);
    return true;
}
