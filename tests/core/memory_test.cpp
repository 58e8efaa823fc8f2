// Owned buffers. Double frees and leaks show up under the sanitizer build.
#include "core/memory.h"

#include <gtest/gtest.h>

TEST(Memory, ReallocToZeroFrees)
{
    void* block = CuMalloc(16);
    ASSERT_NE(block, nullptr);
    // Reallocating to 0 frees the block and gives null; reallocating null acts as a fresh
    // allocation; freeing null does nothing.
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
    // A zero-length clone, whatever it returns, must still go to CuFree without fault.
    void* empty = CuClone(source, 0);
    CuFree(empty);

    // 4 times 8 gives 32 bytes, and every one is checked to be zero.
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
    // CuFreeZ frees through the pointer's address and nulls it; a second call on the cleared
    // pointer, and a null address, do nothing.
    CuFreeZ(&a);
    EXPECT_EQ(a, nullptr);
    CuFreeZ(&a);
    CuFreeAndZero(&none);
    CuFreeZ(nullptr);

    char* b = static_cast<char*>(CuMalloc(4));
    char* c = static_cast<char*>(CuMalloc(4));
    // The list ends only at the trailing null; a pointer that is already null partway through is
    // passed over.
    CuFreeMultiZ(&none, &b, &c, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(c, nullptr);
}

TEST(Memory, FreeMultiGoesPastANullFirstArgument)
{
    void* a = CuMalloc(4);
    void* b = CuMalloc(4);
    // A null first argument does not end the list: a and b must still be freed, or the sanitizer
    // build reports a leak.
    CuFreeMulti(nullptr, a, b, nullptr);
    void* c = CuMalloc(4);
    CuFreeMulti(c, nullptr);
}
