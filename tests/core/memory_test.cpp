// Owned buffers, the byte-order functions and the unmangled entry points. Double frees
// and leaks show up under the sanitizer build.
#include "core/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/byte_order.h"
#include "core/foreign_entry_points.h"

TEST(Memory, ReallocToZeroFrees)
{
    void* block = CuMalloc(16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(CuRealloc(block, 0), nullptr);
    void* fresh = CuRealloc(nullptr, 8);
    ASSERT_NE(fresh, nullptr);
    CuFree(fresh);
    CuFree(nullptr);
}

TEST(Memory, CloneCopiesTheGivenBytes)
{
    const char source[] = "abcdef";
    char* copy = static_cast<char*>(CuClone(source, sizeof source));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, source);
    CuFree(copy);
    void* empty = CuClone(source, 0);
    CuFree(empty);

    unsigned char* zeroed = static_cast<unsigned char*>(CuCalloc(4, 8));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(zeroed[i], 0);
    CuFree(zeroed);
}

TEST(Memory, FreeFormsClearTheirPointers)
{
    char* a = static_cast<char*>(CuMalloc(4));
    char* none = nullptr;
    CuFreeZ(&a);
    EXPECT_EQ(a, nullptr);
    CuFreeZ(&a);
    CuFreeAndZero(&none);
    CuFreeZ(nullptr);

    char* b = static_cast<char*>(CuMalloc(4));
    char* c = static_cast<char*>(CuMalloc(4));
    CuFreeMultiZ(&none, &b, &c, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(c, nullptr);
}

TEST(Memory, FreeMultiGoesPastANullFirstArgument)
{
    void* a = CuMalloc(4);
    void* b = CuMalloc(4);
    CuFreeMulti(nullptr, a, b, nullptr);
    void* c = CuMalloc(4);
    CuFreeMulti(c, nullptr);
}

TEST(ByteOrder, FixedOrdersFromTheHost)
{
    const std::uint32_t value = 0x11223344;
    std::uint32_t big = CuEndianNativeToBig(value);
    std::uint32_t little = CuEndianNativeToLittle(value);
    unsigned char bytes[4];
    std::memcpy(bytes, &big, 4);
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(bytes[3], 0x44);
    std::memcpy(bytes, &little, 4);
    EXPECT_EQ(bytes[0], 0x44);
    EXPECT_EQ(bytes[3], 0x11);
}

TEST(ForeignEntryPoints, ReallocAndStringLists)
{
    unsigned char* block = static_cast<unsigned char*>(stub_Calloc(8));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[7], 0);
    void* p = block;
    EXPECT_EQ(stub_Realloc(&p, 64), 0);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(stub_Realloc(&p, 0), 1);
    EXPECT_EQ(p, nullptr);

    std::vector<std::wstring> list = { L"one", L"two" };
    EXPECT_EQ(stub_StringListGetCount(&list), 2);
    EXPECT_STREQ(stub_StringListGetString(&list, 1), L"two");
    EXPECT_EQ(stub_StringListGetString(&list, 2), nullptr);
    EXPECT_EQ(stub_StringListGetString(&list, -1), nullptr);
}
