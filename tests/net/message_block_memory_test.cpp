// A block parameter of 40 MiB received over a socket pair: byte for byte, with a peak
// resident size of about the block, in 2 MiB pages where the kernel gives them, and all
// of it given back with the message.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "net/message.h"
#include "net/message_source.h"
#include "support/messages.h"
#include "support/page_faults.h"
#include "support/resident_size.h"
#include "support/socket_pair.h"

TEST(MessageBlockMemory, AFortyMiBBlockArrivesWholeInAboutItsOwnSizeOfMemory)
{
    // Not a multiple of 2 MiB nor of 4 KiB, so the last page is a partial one.
    const CuLong kSize = (40 << 20) + 12345;
    const CuLong kPiece = 1 << 20;
    const long kSizeKiB = kSize / 1024;
    const std::string data = fixture::rawBytes(static_cast<std::size_t>(kSize));
    malloc_trim(0);
    if (!fixture::resetResidentPeak())
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    long startKiB = fixture::residentKiB("VmRSS");

    auto message = std::make_unique<Util::Message>();
    long faults = 0;
    fixture::overSocketPair(
        [&](Util::StreamBuffer& out) {
            Util::MessageSource source(&out, L"reply", 1, 0);
            source.AddBlockParamHeader(L"big", kSize);
            for (CuLong sent = 0; sent < kSize; sent += kPiece)
                source.WriteParamData(data.data() + sent, std::min(kPiece, kSize - sent));
            // Blocks after it, so the table moves the big one as it grows.
            for (const wchar_t* name : { L"c", L"d", L"e", L"f", L"g" })
                source.AddBlockParam(name, "xyz", 3);
            source.EndMessage();
        },
        [&](Util::StreamBuffer& in) {
            long before = fixture::minorFaultsOfThisThread();
            message->Receive(&in);
            faults = fixture::minorFaultsOfThisThread() - before;
        });
    long peakKiB = fixture::residentKiB("VmHWM");

    CuLong length = 0;
    const unsigned char* bytes = message->GetParamAsBlock(L"big", length);
    ASSERT_EQ(length, kSize);
    EXPECT_EQ(std::memcmp(bytes, data.data(), data.size()), 0);
    const unsigned char* last = message->GetParamAsBlock(L"g", length);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(last), static_cast<std::size_t>(length)), "xyz");
    std::cout << "peak " << peakKiB - startKiB << " KiB over the start for a block of " << kSizeKiB
              << " KiB, " << faults << " minor faults while receiving\n";
    EXPECT_LE(peakKiB - startKiB, kSizeKiB * 11 / 10);
    // In 4 KiB pages the block alone costs a fault for each of its 10 243 pages.
    if (fixture::kernelGivesHugePagesOnAdvice()) {
        EXPECT_LT(faults, kSize / 4096 / 4);
    }

    // The message gives its block back.
    long heldKiB = fixture::residentKiB("VmRSS");
    message.reset();
    EXPECT_GT(heldKiB - fixture::residentKiB("VmRSS"), kSizeKiB * 9 / 10);
}
