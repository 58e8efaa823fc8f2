// The fixed byte orders, made from the host's.
#include "core/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(ByteOrder, FixedOrdersFromTheHost)
{
    // Four distinct bytes show where each lands in memory: big order puts 0x11 first and little
    // order puts 0x44 first, whatever the host's order.
    const std::uint32_t value = 0x11223344;
    std::uint32_t big = CuEndianNativeToBig(value);
    std::uint32_t little = CuEndianNativeToLittle(value);
    unsigned char bytes[4];
    // memcpy reads the object's bytes in memory order, without another conversion.
    std::memcpy(bytes, &big, 4);
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(bytes[3], 0x44);
    std::memcpy(bytes, &little, 4);
    EXPECT_EQ(bytes[0], 0x44);
    EXPECT_EQ(bytes[3], 0x11);
}
