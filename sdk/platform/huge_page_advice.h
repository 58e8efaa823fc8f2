// A buffer from malloc that grows with realloc as it is filled, held in 2 MiB pages where
// the kernel gives them: the sizes to grow it to, and the advice. Nothing else lives here.
#pragma once

#include <cstddef>

// The first write to each fresh 4 KiB page is what a large buffer costs; a 2 MiB page
// costs about the same once. The kernel gives one only for a whole 2 MiB of a mapping
// advised for it, and makes it resident whole at its first byte.
constexpr std::size_t kPlatformHugePage = std::size_t(2) << 20;

// A capacity near size for a buffer that will grow on: from 2 MiB on, the largest
// multiple of 2 MiB less one page that is at most one page over size, so that malloc's
// own mapping of it (the bytes and malloc's header) is whole 2 MiB pages, and a buffer
// grown to it holds no more than a page beyond size. Recent Linux kernels place such a
// mapping, and move it when realloc grows it, on a 2 MiB boundary, so every 2 MiB of it
// can be one page and a move splits none; elsewhere the 2 MiB wholly inside it still can.
// Below 2 MiB, size itself.
std::size_t CuPlatformHugePageCapacity(std::size_t size);
// Advises the kernel to give 2 MiB pages to a block from malloc that has a mapping of its
// own; a block inside malloc's heap, or where the kernel has no 2 MiB pages, stays as it
// is. Only whole 2 MiB of the mapping can become such pages, so a block whose bytes will
// be written to its end holds none that they do not fill but for less than a page.
void CuPlatformAdviseHugePages(void* block);
