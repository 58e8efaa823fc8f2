// Owned buffers, malloc's and those in mappings of their own. Double frees and leaks show
// up under the sanitizer build.
#include "core/memory.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/huge_page_block.h"
#include "support/mappings.h"

// Defined by a sanitizer's runtime, which then serves malloc itself.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

const std::size_t kMiB = std::size_t(1) << 20;

// The bytes malloc's blocks hold, as the allocator that serves malloc counts them.
std::size_t mallocBytesInUse()
{
    if (__sanitizer_get_current_allocated_bytes != nullptr)
        return __sanitizer_get_current_allocated_bytes();
    struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

} // namespace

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

// A block in a mapping of its own is resized and freed by its mapping: its bytes are kept
// as it grows and shrinks, and CuFree, or CuRealloc to 0, unmaps it.
TEST(Memory, ABlockOfItsOwnMappingIsResizedAndFreedByIt)
{
    for (bool byRealloc : { false, true }) {
        SCOPED_TRACE(byRealloc ? "freed by CuRealloc to 0" : "freed by CuFree");
        auto* block = static_cast<unsigned char*>(CuPlatformMapHugePageBlock(2 * kMiB));
        ASSERT_NE(block, nullptr);
        std::memset(block, 'a', 2 * kMiB);
        block = static_cast<unsigned char*>(CuRealloc(block, 9 * kMiB + 1));
        ASSERT_NE(block, nullptr);
        block[9 * kMiB] = 'b';
        EXPECT_EQ(fixture::mappingOf(block).end - fixture::mappingOf(block).start, 9 * kMiB + 4096);
        block = static_cast<unsigned char*>(CuRealloc(block, kMiB));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block[0], 'a');
        EXPECT_EQ(block[kMiB - 1], 'a');
        EXPECT_TRUE(CuPlatformIsHugePageBlock(block));
        if (byRealloc)
            EXPECT_EQ(CuRealloc(block, 0), nullptr);
        else
            CuFree(block);
        EXPECT_EQ(fixture::mappingOf(block).end, 0u);
        EXPECT_FALSE(CuPlatformIsHugePageBlock(block));
    }
}

// malloc's blocks at a page or a 2 MiB boundary, where a block of a mapping of its own
// starts, still go to realloc and free.
TEST(Memory, MallocsBlocksAtAPageBoundaryStillGoToReallocAndFree)
{
    for (std::size_t alignment : { std::size_t(4096), 2 * kMiB }) {
        SCOPED_TRACE(testing::Message() << "aligned to " << alignment);
        auto* block = static_cast<unsigned char*>(std::aligned_alloc(alignment, 4 * kMiB));
        ASSERT_NE(block, nullptr);
        std::memset(block, 'c', 4 * kMiB);
        block = static_cast<unsigned char*>(CuRealloc(block, 6 * kMiB));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block[4 * kMiB - 1], 'c');
        std::size_t before = mallocBytesInUse();
        CuFree(block);
        EXPECT_GE(before - mallocBytesInUse(), 6 * kMiB);
    }
}

// Threads map, grow and free blocks of their own mappings while freeing malloc's blocks at
// page boundaries through CuFree, so that a move frees a range one thread's malloc may take
// at once: the record of the mappings is the threads' to share.
TEST(Memory, ThreadsResizeAndFreeBothKindsOfBlockAtOnce)
{
    const int kThreads = 4;
    const int kRounds = 100;
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&wrong, t] {
            auto mark = static_cast<unsigned char>('a' + t);
            for (int round = 0; round < kRounds; ++round) {
                auto* mine = static_cast<unsigned char*>(CuPlatformMapHugePageBlock(4096));
                auto* theirs = static_cast<unsigned char*>(std::aligned_alloc(4096, 4096));
                if (mine == nullptr || theirs == nullptr) {
                    ++wrong;
                    return;
                }
                mine[0] = mark;
                theirs[0] = mark;
                mine = static_cast<unsigned char*>(CuRealloc(mine, 3 * kMiB));
                if (mine == nullptr || mine[0] != mark || theirs[0] != mark)
                    ++wrong;
                CuFree(theirs);
                CuFree(mine);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}
