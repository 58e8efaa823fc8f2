// Copying streams: raw blocks when no re-encoding is needed, lines re-encoded
// otherwise, with python3 as the reference for the conversion.
#include "io/stream.h"

#include <gtest/gtest.h>

#include <string>

#include "core/memory.h"
#include "io/mem_stream.h"
#include "support/python_reference.h"
#include "support/streams.h"

using fixture::FileLikeStream;
using fixture::thrownText;

namespace {

// Release hands the written bytes to the caller and sets size to their count; the unique_ptr then
// owns and frees them.
std::string contents(Util::MemStream& stream)
{
    CuLong size = 0;
    std::unique_ptr<unsigned char[]> block = stream.Release(&size);
    return std::string(reinterpret_cast<const char*>(block.get()), size);
}

} // namespace

TEST(StreamCopy, ConvertsTextLineByLine)
{
    // The script prints a four-byte big-endian length, then the UTF-16-LE source, then each line
    // of the text in UTF-8 followed by a {end} marker. re.split also yields the final piece, so
    // "no end" gets an end too, though the source has none after it.
    const std::string script = R"(import re, sys
text = 'caf\u00e9\r\n\u20ac 12\rthird\n\nno end'
source = text.encode('utf-16-le')
lines = re.split(r'\r\n|\r|\n', text)
sys.stdout.buffer.write(len(source).to_bytes(4, 'big') + source)
sys.stdout.buffer.write(''.join(line + '{end}' for line in lines).encode('utf-8'))
)";
    std::string output = fixture::runPython(script);
    ASSERT_GE(output.size(), 4u);
    std::size_t sourceLength = 0;
    // The text is 24 characters, so the source is 48 bytes: the first four bytes are 00 00 00 30,
    // and sourceLength ends as 48.
    for (int i = 0; i < 4; ++i)
        sourceLength = sourceLength << 8 | static_cast<unsigned char>(output[i]);
    std::string source = output.substr(4, sourceLength);
    std::string expected = output.substr(4 + sourceLength);

    for (CuLong crlf : { 0, 1 }) {
        SCOPED_TRACE(crlf);
        std::string lines = expected;
        const std::string end = crlf ? "\r\n" : "\n";
        // The search goes on from the replaced spot; neither line end holds the marker, so no
        // replacement is matched again.
        for (std::size_t at = lines.find("{end}"); at != std::string::npos; at = lines.find("{end}", at))
            lines.replace(at, 5, end);

        Util::MemStream from(reinterpret_cast<const unsigned char*>(source.data()), source.size(),
            Util::MemStream::ModeRead, Util::TypeUTF16LE);
        Util::MemStream to(Util::MemStream::ModeWrite, Util::TypeUTF8);
        to.crlf = crlf;
        // The types differ, so this copy goes line by line and a block size of 0 is accepted.
        Util::Stream::Copy(to, from, 0, nullptr);
        EXPECT_EQ(contents(to), lines);
    }
}

TEST(StreamCopy, CopiesRawBlocksWhenNoReencodingIsNeeded)
{
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes.push_back(static_cast<char>(i * 7)); // 0xFF and line ends included
    struct Row {
        const char* name;
        CuLong from;
        CuLong to;
    };
    // Each row keeps the bytes as they are: either the types match or the destination is Binary.
    const Row kRows[] = {
        { "same type", Util::TypeUTF8, Util::TypeUTF8 },
        { "into Binary", Util::TypeUTF16BE, Util::TypeBinary },
        { "Ascii into Binary", Util::TypeAscii, Util::TypeBinary },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        FileLikeStream source(row.from, bytes);
        FileLikeStream sink(row.to);
        Util::Stream::Copy(sink, source, 64, nullptr);
        EXPECT_TRUE(sink.bytes == bytes);
        // 1000 bytes are 15 blocks of 64 and one of 40, which makes 16 writes; the 17th read finds
        // the end.
        EXPECT_EQ(sink.writes, 16); // one write for each block read
        EXPECT_EQ(source.reads, 17);
    }
}

TEST(StreamCopy, UsesTheCallersBlock)
{
    FileLikeStream source(Util::TypeAscii, "0123456789");
    source.maxPerRead = 3;
    FileLikeStream sink(Util::TypeAscii);
    char block[4];
    Util::Stream::Copy(sink, source, sizeof block, block);
    EXPECT_EQ(sink.bytes, "0123456789");
    // Reads give at most 3 bytes into the 4-byte block, so the 10 bytes come as 3, 3, 3 and 1,
    // with one write for each.
    EXPECT_EQ(sink.writes, 4);
}

TEST(StreamCopy, FailuresGoToTheCaller)
{
    FileLikeStream source(Util::TypeAscii, std::string(100, 'x'));
    FileLikeStream sink = fixture::failingAfter(Util::TypeAscii, 50);
    EXPECT_EQ(thrownText([&] { Util::Stream::Copy(sink, source, 32, nullptr); }), L"write failed");
    // Only the first 32-byte block reached the sink before the failure.
    EXPECT_EQ(sink.bytes, std::string(32, 'x'));

    FileLikeStream lines(Util::TypeAscii, "a\nb\n");
    FileLikeStream text = fixture::failingAfter(Util::TypeUTF8, 0);
    EXPECT_EQ(thrownText([&] { Util::Stream::Copy(text, lines, 0, nullptr); }), L"write failed");

    FileLikeStream badUTF8(Util::TypeUTF8, "ok\n\x80\n");
    FileLikeStream wide(Util::TypeUTF16BE);
    EXPECT_EQ(thrownText([&] { Util::Stream::Copy(wide, badUTF8, 0, nullptr); }),
        L"Invalid UTF8 multibyte char found");
    // The destination's pending output is dropped with its buffer.
    EXPECT_EQ(wide.bytes, "");

    // Both types are Ascii, so the raw path runs, and it refuses block size 0 before anything
    // reaches the failing sink.
    EXPECT_EQ(thrownText([&] { Util::Stream::Copy(sink, source, 0, nullptr); }),
        L"Stream copy: Illegal block size 0.");
}
