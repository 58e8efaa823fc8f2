// 32-bit values from the host's byte order into a fixed one.
#include "core/byte_order.h"

#include <bit>

namespace {

CuULong swapBytes(CuULong v)
{
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

} // namespace

CuULong CuEndianNativeToBig(CuULong v) { return std::endian::native == std::endian::big ? v : swapBytes(v); }

CuULong CuEndianNativeToLittle(CuULong v)
{
    return std::endian::native == std::endian::little ? v : swapBytes(v);
}
