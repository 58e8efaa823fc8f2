// Huge-page advice for a buffer grown with realloc: the capacities it grows to, and a
// buffer grown and advised as the message reader grows its blocks keeps every byte, is
// moved by realloc without a copy, and is touched in 2 MiB pages where the kernel gives
// them.
#include "platform/huge_page_advice.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "support/address_sanitizer.h"
#include "support/forked_child.h"
#include "support/page_faults.h"

namespace {

const std::size_t kMiB = std::size_t(1) << 20;
const std::size_t kPage = 4096;

} // namespace

// From 2 MiB on, the largest of whole 2 MiB pages less one that is at most a page over the
// size asked: doubling from 1 MiB gives 2 MiB less a page, and each doubling after it
// whole pages less one again.
TEST(HugePageAdvice, ACapacityFromTwoMiBOnIsWholeTwoMiBPagesLessOne)
{
    struct Row {
        std::size_t size;
        std::size_t capacity;
    };
    const Row kRows[] = {
        { 0, 0 },
        { 65536, 65536 },
        { 2 * kMiB - 1, 2 * kMiB - 1 },
        { 2 * kMiB, 2 * kMiB - kPage },
        { 4 * kMiB - 2 * kPage, 4 * kMiB - kPage },
        { 4 * kMiB - kPage, 4 * kMiB - kPage },
        { 4 * kMiB + kPage, 4 * kMiB - kPage },
        { 6 * kMiB - 2 * kPage, 6 * kMiB - kPage },
        { 7 * kMiB + 3, 6 * kMiB - kPage },
        { (std::size_t(1) << 40) - 2 * kPage, (std::size_t(1) << 40) - kPage },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << row.size << " bytes");
        EXPECT_EQ(CuPlatformHugePageCapacity(row.size), row.capacity);
    }
    // Where rounding would overflow, the size is kept.
    EXPECT_EQ(CuPlatformHugePageCapacity(SIZE_MAX - 5), SIZE_MAX - 5);
}

// Grown from 64 KiB by doubling to 40 MiB and a little, advised after each realloc and
// filled as it grows. glibc can grow a block of its own mapping only where that mapping is
// whole: a split one it grows by a copy, which touches every page again.
TEST(HugePageAdvice, AGrowingBufferKeepsItsBytesAndIsTouchedInTwoMiBPages)
{
    const std::size_t kSize = 40 * kMiB + 12345;
    unsigned char* block = nullptr;
    std::size_t capacity = 0;
    std::size_t filled = 0;
    long faults = 0;
    while (filled < kSize) {
        capacity = std::min(kSize, CuPlatformHugePageCapacity(std::max(std::size_t(65536), capacity * 2)));
        long before = fixture::minorFaultsOfThisThread();
        auto* grown = static_cast<unsigned char*>(std::realloc(block, capacity));
        ASSERT_NE(grown, nullptr);
        block = grown;
        CuPlatformAdviseHugePages(block);
        for (; filled < capacity; ++filled)
            block[filled] = static_cast<unsigned char>(filled * 7 + filled / 4099);
        faults += fixture::minorFaultsOfThisThread() - before;
    }
    bool same = true;
    for (std::size_t i = 0; i < kSize; ++i)
        same = same && block[i] == static_cast<unsigned char>(i * 7 + i / 4099);
    EXPECT_TRUE(same);
    std::free(block);
    // In 4 KiB pages the buffer alone costs a fault for each of its 10 243 pages; in 2 MiB
    // pages fewer than half that, even where its mappings are not placed on 2 MiB
    // boundaries (each move then leaves a 2 MiB of 4 KiB pages).
    if (fixture::kUnderAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's realloc copies every block";
    if (fixture::kernelGivesHugePagesOnAdvice()) {
        EXPECT_LT(faults, static_cast<long>(kSize / kPage / 2));
    }
}

namespace {

// The mapping that holds an address, from /proc/self/smaps: its range, and whether it is
// advised for 2 MiB pages ("hg" among its flags).
struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    bool advised = false;
};

Mapping mappingOf(const void* address)
{
    auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    Mapping found;
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long start = 0;
        unsigned long end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2 && line.find(':') > line.find(' ')) {
            inside = start <= at && at < end;
            if (inside)
                found = { start, end, false };
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            found.advised = (line + " ").find(" hg ") != std::string::npos;
        }
    }
    return found;
}

} // namespace

// A block of its own mapping is advised over that mapping exactly, so realloc can still
// grow it whole; a block inside malloc's heap is never advised, for 2 MiB pages there
// would hold other blocks' bytes. Run in a child, whose malloc the frees there change: a
// block of 40 MiB is always mapped by itself, and once one of 8 MiB was freed, malloc
// takes blocks of 4 MiB and less from its heap.
TEST(HugePageAdvice, OnlyABlocksOwnMappingIsAdvisedAndWhole)
{
    if (fixture::kUnderAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's allocator places blocks in mappings of its own making";
    if (!fixture::kernelGivesHugePagesOnAdvice())
        GTEST_SKIP() << "the kernel gives no 2 MiB pages on advice here";
    fixture::ChildReport report = fixture::runInChild(
        [] {
            std::string wrong;
            auto check = [&](const char* what, std::size_t size, bool advised) {
                void* block = std::malloc(size);
                CuPlatformAdviseHugePages(block);
                Mapping mapping = mappingOf(block);
                auto end = reinterpret_cast<std::uintptr_t>(block) + malloc_usable_size(block);
                if (mapping.advised != advised)
                    wrong += std::string(what) + (advised ? " not advised; " : " advised; ");
                if (advised
                    && (mapping.start != (reinterpret_cast<std::uintptr_t>(block) & ~(kPage - 1))
                        || mapping.end != end))
                    wrong += std::string(what) + "'s mapping split; ";
                std::free(block);
            };
            check("a mapped block of 40 MiB", 40 * kMiB, true);
            auto* freed = static_cast<volatile char*>(std::malloc(8 * kMiB));
            freed[0] = 1;
            std::free(const_cast<char*>(freed));
            check("a block of 4 MiB in the heap", 4 * kMiB, false);
            check("a block of 1 MiB in the heap", kMiB, false);
            return wrong;
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(report.finished);
    EXPECT_EQ(report.text, "");
    CuPlatformAdviseHugePages(nullptr);
}
