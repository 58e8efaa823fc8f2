// Blocks in mappings of their own: the capacities a growing block takes, a block grown as
// the message reader grows it keeps its bytes and its one advised mapping and is touched
// in 2 MiB pages where the kernel gives them, and only such blocks are taken for them.
#include "platform/huge_page_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/mappings.h"
#include "support/page_faults.h"

namespace {

const std::size_t kMiB = std::size_t(1) << 20;
const std::size_t kPage = 4096;

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

unsigned char byteAt(std::size_t i) { return static_cast<unsigned char>(i * 7 + i / 4099); }

} // namespace

TEST(HugePageBlock, ACapacityIsWholeTwoMiBPages)
{
    struct Row {
        std::size_t size;
        std::size_t capacity;
    };
    const Row kRows[] = {
        { 0, 0 },
        { 1, 2 * kMiB },
        { 2 * kMiB, 2 * kMiB },
        { 2 * kMiB + 1, 4 * kMiB },
        { 7 * kMiB + 3, 8 * kMiB },
        { std::size_t(1) << 40, std::size_t(1) << 40 },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << row.size << " bytes");
        EXPECT_EQ(CuPlatformHugePageCapacity(row.size), row.capacity);
    }
    // Where rounding up would overflow, the size is kept.
    EXPECT_EQ(CuPlatformHugePageCapacity(SIZE_MAX - 5), SIZE_MAX - 5);
}

// Mapped at 2 MiB, doubled to 40 MiB and a little, filled as it grows, then cut to 5 MiB
// and a little. Its mapping stays one, advised whole and as long as the block in whole
// 4 KiB pages: a split one could not grow as one, and a longer one would make 2 MiB pages
// the bytes do not fill.
TEST(HugePageBlock, AGrowingBlockKeepsItsBytesAndOneAdvisedMappingAndIsTouchedInTwoMiBPages)
{
    const std::size_t kSize = 40 * kMiB + 12345;
    auto expectOneMapping = [](const void* block, std::size_t size) {
        fixture::Mapping mapping = fixture::mappingOf(block);
        EXPECT_EQ(mapping.start, address(block));
        EXPECT_EQ(mapping.end, address(block) + (size + kPage - 1) / kPage * kPage);
        // Without transparent huge pages in the kernel the advice is refused.
        if (fixture::kernelGivesHugePagesOnAdvice()) {
            EXPECT_TRUE(mapping.advised);
        }
    };
    long before = fixture::minorFaultsOfThisThread();
    std::size_t capacity = 2 * kMiB;
    auto* block = static_cast<unsigned char*>(CuPlatformMapHugePageBlock(capacity));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(address(block) % kPlatformHugePage, 0u);
    std::size_t filled = 0;
    while (true) {
        for (; filled < capacity; ++filled)
            block[filled] = byteAt(filled);
        if (capacity == kSize)
            break;
        capacity = std::min(kSize, capacity * 2);
        block = static_cast<unsigned char*>(CuPlatformResizeHugePageBlock(block, capacity));
        ASSERT_NE(block, nullptr);
        SCOPED_TRACE(testing::Message() << "grown to " << capacity);
        expectOneMapping(block, capacity);
    }
    long faults = fixture::minorFaultsOfThisThread() - before;
    bool same = true;
    for (std::size_t i = 0; i < kSize; ++i)
        same = same && block[i] == byteAt(i);
    EXPECT_TRUE(same);

    const std::size_t kCut = 5 * kMiB + 3;
    unsigned char* cut = static_cast<unsigned char*>(CuPlatformResizeHugePageBlock(block, kCut));
    EXPECT_EQ(cut, block);
    expectOneMapping(cut, kCut);
    EXPECT_EQ(cut[kCut - 1], byteAt(kCut - 1));
    EXPECT_TRUE(CuPlatformIsHugePageBlock(cut));
    EXPECT_TRUE(CuPlatformUnmapHugePageBlock(cut));
    EXPECT_EQ(fixture::mappingOf(cut).end, 0u);
    EXPECT_FALSE(CuPlatformIsHugePageBlock(cut));
    // In 4 KiB pages the block alone costs a fault for each of its 10 243 pages; in 2 MiB
    // pages fewer than half that, even where the kernel moves a mapping without regard to
    // 2 MiB (each move then leaves a 2 MiB of 4 KiB pages).
    if (fixture::kernelGivesHugePagesOnAdvice()) {
        EXPECT_LT(faults, static_cast<long>(kSize / kPage / 2));
    }
}

// malloc's blocks, those at a page or a 2 MiB boundary too, and what is not a block at all
// are left as they are; so is a size no mapping can have.
TEST(HugePageBlock, OnlyItsOwnBlocksAreTakenForIt)
{
    void* small = std::malloc(100);
    void* atPage = std::aligned_alloc(kPage, kPage);
    void* atTwoMiB = std::aligned_alloc(kPlatformHugePage, 4 * kMiB);
    ASSERT_TRUE(small != nullptr && atPage != nullptr && atTwoMiB != nullptr);
    std::memset(atTwoMiB, 'x', 4 * kMiB);
    int onStack = 0;
    for (void* p : { small, atPage, atTwoMiB, static_cast<void*>(&onStack), static_cast<void*>(nullptr) }) {
        SCOPED_TRACE(testing::Message() << p);
        EXPECT_FALSE(CuPlatformIsHugePageBlock(p));
        EXPECT_FALSE(CuPlatformUnmapHugePageBlock(p));
        EXPECT_EQ(CuPlatformResizeHugePageBlock(p, 8 * kMiB), nullptr);
    }
    EXPECT_EQ(static_cast<unsigned char*>(atTwoMiB)[4 * kMiB - 1], 'x');
    std::free(small);
    std::free(atPage);
    std::free(atTwoMiB);

    EXPECT_EQ(CuPlatformMapHugePageBlock(0), nullptr);
    EXPECT_EQ(CuPlatformMapHugePageBlock(SIZE_MAX - 5), nullptr);
    void* block = CuPlatformMapHugePageBlock(kPage);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(CuPlatformResizeHugePageBlock(block, 0), nullptr);
    EXPECT_EQ(CuPlatformResizeHugePageBlock(block, SIZE_MAX - 5), nullptr);
    EXPECT_TRUE(CuPlatformUnmapHugePageBlock(block));
}
