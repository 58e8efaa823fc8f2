// A received block is malloc's, so the sanitizers watch it as they watch any other: a read
// past its end, a use after CuFree and a block handed over and never freed are reported,
// each in a child of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/memory.h"
#include "io/mem_stream.h"
#include "io/stream_buffer.h"
#include "net/message.h"
#include "support/address_sanitizer.h"
#include "support/messages.h"

// Defined by LeakSanitizer's runtime: looks for leaks now and reports them, nonzero when
// it found any.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

// Large enough that the allocator maps it by itself.
const CuLong kSize = 4 * (CuLong(1) << 20) + 1;

// A block of kSize bytes received and handed over: the caller's to free.
unsigned char* receivedBlock()
{
    const std::string reply
        = "QMSG2.0 reply 1.0\nbig@" + std::to_string(kSize) + "\n" + fixture::rawBytes(kSize) + ":\n";
    Util::MemStream stream(reinterpret_cast<const unsigned char*>(reply.data()), reply.size(),
        Util::MemStream::ModeRead, Util::TypeUTF8);
    Util::StreamBuffer in(stream, 16384);
    Util::Message message(&in);
    CuLong length = 0;
    unsigned char* block = message.GetParamAsBlockPtr(L"big", length);
    return length == kSize ? block : nullptr;
}

unsigned char readThrough(const unsigned char* p) { return *static_cast<const volatile unsigned char*>(p); }

void readPastTheEnd() { readThrough(receivedBlock() + kSize); }

void useAfterFree()
{
    unsigned char* block = receivedBlock();
    CuFree(block);
    readThrough(block);
}

// The block is dropped on a thread that then ends, so no register or stack of a live
// thread still holds its address when the leaks are looked for.
void leakOne()
{
    std::thread([] { receivedBlock(); }).join();
    std::exit(__lsan_do_recoverable_leak_check() != 0 ? 1 : 0);
}

} // namespace

// malloc's realloc and free take a block handed over as any of malloc's own.
TEST(MessageBlockSanitizer, AReceivedBlockIsMallocs)
{
    auto* block = static_cast<unsigned char*>(std::realloc(receivedBlock(), 2 * kSize));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, fixture::rawBytes(kSize).data(), kSize), 0);
    std::free(block);
}

TEST(MessageBlockSanitizer, MisuseOfAReceivedBlockIsReported)
{
    if (!fixture::kUnderAddressSanitizer)
        GTEST_SKIP() << "only the sanitizer build reports a read past a block, a use after a free and a leak";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        const char* misuse;
        void (*run)();
        const char* report;
    };
    const Row kRows[] = {
        { "a read past its end", readPastTheEnd, "heap-buffer-overflow(.|\n)*4194305-byte region" },
        { "a use after CuFree", useAfterFree, "heap-use-after-free(.|\n)*4194305-byte region" },
        { "a leak", leakOne, "Direct leak of 4194305 byte" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.misuse);
        EXPECT_DEATH(row.run(), row.report);
    }
}
