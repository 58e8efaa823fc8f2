// Owned buffers of the Cu layer: every buffer a Cu function hands out is made and
// released through these, and belongs to the caller.
#pragma once

#include <cstddef>

void* CuMalloc(std::size_t size);
void* CuCalloc(std::size_t count, std::size_t size);
// Size 0 with a block frees it and gives NULL.
void* CuRealloc(void* p, std::size_t size);
void CuFree(void* p);
// A fresh block holding the first size bytes of src; NULL when the allocation fails.
void* CuClone(const void* src, std::size_t size);

// pp is the address of a pointer: a non-NULL block is freed and the pointer cleared.
void CuFreeZ(void* pp);
void CuFreeAndZero(void* pp);
// Frees p and each further argument up to the first NULL one (p itself may be NULL).
void CuFreeMulti(void* p, ...) __attribute__((sentinel));
// The same on addresses of pointers, each pointer cleared.
void CuFreeMultiZ(void* pp, ...) __attribute__((sentinel));
