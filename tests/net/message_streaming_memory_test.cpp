// A file parameter of 1 GiB through the streaming writer and reader over a socket pair:
// the process's peak resident size stays far below the size of the data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/message_sink.h"
#include "net/message_source.h"
#include "support/address_sanitizer.h"
#include "support/messages.h"
#include "support/resident_size.h"
#include "support/socket_pair.h"
#include "support/temporary_directory.h"

namespace {

using fixture::TemporaryDirectory;

} // namespace

TEST(MessageStreamingMemory, AGibibyteFileParameterKeepsThePeakResidentSizeUnder64MiB)
{
    const CuLong kSize = 1 << 30;
    const std::size_t kPiece = 1 << 20;
    const long kLimitKiB = 64 * 1024;
    if (!fixture::resetResidentPeak())
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    long startKiB = fixture::residentKiB("VmRSS");

    TemporaryDirectory directory;
    const std::string piece = fixture::rawBytes(kPiece);
    fixture::overSocketPair(
        [&](Util::StreamBuffer& out) {
            Util::MessageSource source(&out, L"Upload", 1, 0);
            source.AddFileParamHeader(L"big", L"big.bin", kSize);
            for (CuLong sent = 0; sent < kSize; sent += static_cast<CuLong>(kPiece))
                source.WriteParamData(piece.data(), static_cast<CuLong>(kPiece));
        },
        [&](Util::StreamBuffer& in) {
            Util::MessageSink sink(&in, directory.widePath().c_str());
            EXPECT_NE(sink.Find(L"big:big.bin"), sink.End());
        });

    long peakKiB = fixture::residentKiB("VmHWM");
    std::filesystem::path saved = std::filesystem::path(directory.path()) / "big.bin";
    EXPECT_EQ(std::filesystem::file_size(saved), static_cast<std::uintmax_t>(kSize));
    std::ifstream check(saved, std::ios::binary);
    check.seekg(kSize - static_cast<std::streamoff>(kPiece));
    std::string last(kPiece, '\0');
    check.read(last.data(), static_cast<std::streamsize>(kPiece));
    EXPECT_TRUE(last == piece);
    std::cout << "peak resident size " << peakKiB << " KiB, " << startKiB << " KiB at the start\n";
    // What the process held at the start is whatever its earlier work left resident in
    // malloc's arenas (an earlier test of the same run, AddressSanitizer's shadow), which
    // malloc keeps for its next blocks: only what the streaming adds is its own.
    EXPECT_LT(peakKiB - startKiB, kLimitKiB);
}
