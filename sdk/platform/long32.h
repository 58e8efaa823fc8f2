// The 32-bit `long` of the library's interfaces: lengths, counts, positions, codes.
// The kit was written for a 32-bit data model; here `long` is 64 bits wide.
#pragma once

#include <cstdint>

typedef std::int32_t CuLong;
typedef std::uint32_t CuULong;
