// Memory for a buffer of many MiB that will be written whole, in pages the kernel can give
// 2 MiB at a time: on Linux an anonymous mapping aligned to 2 MiB and advised with
// MADV_HUGEPAGE. Nothing else lives here.
#pragma once

#include <cstddef>

// The first write to each fresh 4 KiB page is what a large buffer costs; a 2 MiB page
// costs about the same once, but is resident whole as soon as any of it is written, so a
// smaller buffer is left to the allocator.
constexpr std::size_t kPlatformHugePagesFrom = std::size_t(4) << 20;

// At least size bytes, none resident until written; NULL for size 0, and where the kernel
// refuses the mapping or its advice: then the allocator's memory is the way.
void* CuPlatformMapHugePages(std::size_t size);
// Gives back what CuPlatformMapHugePages gave for that size.
void CuPlatformUnmapHugePages(void* block, std::size_t size);
