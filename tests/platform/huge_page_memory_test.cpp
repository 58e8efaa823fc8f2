// Memory in 2 MiB pages: every byte asked for is there and fresh, a large block is
// touched in 2 MiB pages where the kernel gives them, and nothing is left mapped after.
#include "platform/huge_page_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/page_faults.h"
#include "support/resident_size.h"

TEST(HugePageMemory, EveryByteAskedForIsFreshWritableMemory)
{
    for (std::size_t size : { std::size_t(1), std::size_t(3 * 4096 + 5), kPlatformHugePagesFrom + 1,
             (std::size_t(9) << 20) + 12345 }) {
        SCOPED_TRACE(testing::Message() << size << " bytes");
        long startKiB = fixture::residentKiB("VmRSS");
        auto* block = static_cast<unsigned char*>(CuPlatformMapHugePages(size));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(std::all_of(block, block + size, [](unsigned char byte) { return byte == 0; }));
        long before = fixture::minorFaultsOfThisThread();
        std::memset(block, 0xA5, size);
        long faults = fixture::minorFaultsOfThisThread() - before;
        EXPECT_EQ(block[size - 1], 0xA5);
        if (size >= kPlatformHugePagesFrom && fixture::kernelGivesHugePagesOnAdvice()) {
            EXPECT_LT(faults, static_cast<long>(size / 4096 / 4));
        }
        CuPlatformUnmapHugePages(block, size);
        EXPECT_LT(fixture::residentKiB("VmRSS") - startKiB, 1024);
    }
    EXPECT_EQ(CuPlatformMapHugePages(0), nullptr);
}
