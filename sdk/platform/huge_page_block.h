// A large buffer in a mapping of its own, held in 2 MiB pages where the kernel gives them:
// 2 MiB-aligned, advised for them, grown and moved with mremap. Nothing else lives here.
#pragma once

#include <cstddef>

// The first write to each fresh 4 KiB page is what a large buffer costs; a 2 MiB page
// costs about the same once. The kernel gives one only for a 2 MiB-aligned 2 MiB wholly
// inside a mapping advised for it, and makes it resident whole at its first byte.
constexpr std::size_t kPlatformHugePage = std::size_t(2) << 20;

// size rounded up to whole 2 MiB pages; size itself where that would overflow.
std::size_t CuPlatformHugePageCapacity(std::size_t size);

// A block of at least size bytes (whole 4 KiB pages) at a 2 MiB boundary, none of it
// resident until written; NULL for size 0 and where the kernel refuses. Only the 2 MiB
// wholly inside it can become 2 MiB pages, so a block written to its end holds none that
// its bytes do not fill but for less than a page.
void* CuPlatformMapHugePageBlock(std::size_t size);
// Whether p is a block that CuPlatformMapHugePageBlock gave and that is still mapped.
// Such blocks are known by a lock-protected record of their own, looked up only for an
// address at a page boundary: no byte outside the block is ever read to tell.
bool CuPlatformIsHugePageBlock(const void* p);
// The block grown or shrunk to size bytes (not 0), its bytes kept without a copy: moved
// by the kernel where it cannot grow in place. NULL when the kernel refuses, and then the
// block is as it was.
void* CuPlatformResizeHugePageBlock(void* block, std::size_t size);
// Unmaps p when it is such a block and says so; anything else is left as it is.
bool CuPlatformUnmapHugePageBlock(void* p);
