// The 8-bit buffer: bytes as characters, the byte 0xFF, lines, and the pushed-back
// byte that raw and integer reads deliver first.
#include "io/stream_buffer8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/streams.h"

using fixture::FileLikeStream;
using fixture::thrownText;

// Building the buffer over any type other than Ascii or Binary throws. thrownText gives the
// message, or "(nothing thrown)" when the call returns normally.
TEST(StreamBuffer8, OnlyAsciiAndBinaryStreams)
{
    for (CuLong type : { Util::TypeDefault, Util::TypeDetect, Util::TypeUTF8, Util::TypeUTF8BOM,
             Util::TypeUTF16BE, Util::TypeUTF16LE }) {
        SCOPED_TRACE(type);
        FileLikeStream stream(type);
        EXPECT_EQ(thrownText([&] { Util::StreamBuffer8 buffer(stream, 0); }),
            L"StreamBuffer8 only works with Ascii and Binary streams");
    }
    for (CuLong type : { Util::TypeAscii, Util::TypeBinary }) {
        FileLikeStream stream(type);
        EXPECT_EQ(thrownText([&] { Util::StreamBuffer8 buffer(stream, 0); }), L"(nothing thrown)");
    }
}

// Bytes read as unsigned values 0 to 255, so 0xFF comes back as the character 255. Only the end of
// the stream gives -1, which is also left in lastChar.
TEST(StreamBuffer8, BytesAreCharacters)
{
    FileLikeStream source(Util::TypeBinary, "a\xFF\xE9");
    Util::StreamBuffer8 in(source, 0);
    EXPECT_EQ(in.ReadChar(), 'a');
    EXPECT_EQ(in.ReadChar(), 255);
    EXPECT_EQ(in.ReadChar(), 0xE9);
    EXPECT_EQ(in.ReadChar(), -1);
    EXPECT_EQ(in.lastChar, -1);
}

// With crlf set and a 4-byte buffer, Write turns each "\n" into "\r\n" and leaves an existing
// "\r\n" alone. WriteLine with no terminator adds CRLF, but a ";" terminator is written as given.
// WriteChar passes "\n" through untranslated, and a length-given Write keeps the NUL, giving 19
// bytes in all.
TEST(StreamBuffer8, WritingFollowsTheCrlfRule)
{
    FileLikeStream sink(Util::TypeAscii);
    sink.crlf = 1;
    Util::StreamBuffer8 out(sink, 4);
    out.Write("a\nb\r\n");
    out.Write("\nz\xE9", 3);
    out.WriteLine("L", nullptr);
    out.WriteLine("M", ";");
    out.WriteChar('\n');
    out.Write(std::string("x\0y", 3).c_str(), 3);
    out.Flush();
    EXPECT_EQ(sink.bytes, std::string("a\r\nb\r\n\r\nz\xE9L\r\nM;\nx\0y", 19));
}

// ReadLine gives 1 when a line end or the terminator was found, and 0 when the text stopped at the
// end of the stream, at 0xFF or at the n - 1 cut. For example, with n = 3, "abcd" reads as "ab"
// and then "cd".
TEST(StreamBuffer8, ReadingLines)
{
    struct Row {
        const char* name;
        std::string bytes;
        CuLong n;
        const char* terminator;
        std::vector<std::pair<std::string, CuLong>> reads;
    };
    const Row kRows[] = {
        { "a lone CR puts a high byte back",
            "a\r\xE9"
            "b\n",
            16, nullptr,
            { { "a", 1 },
                { "\xE9"
                  "b",
                    1 },
                { "", 0 } } },
        { "0xFF ends the text, and reading goes on",
            "ab\xFF"
            "cd",
            16, nullptr, { { "ab", 0 }, { "cd", 0 } } },
        { "0xFF after a CR is consumed",
            "a\r\xFF"
            "b",
            16, nullptr, { { "a", 1 }, { "b", 0 } } },
        { "NUL after a CR is consumed", std::string("a\r\0b", 4), 16, nullptr, { { "a", 1 }, { "b", 0 } } },
        { "CR LF is one end", "a\r\nb\r", 16, nullptr, { { "a", 1 }, { "b", 1 }, { "", 0 } } },
        { "the cut at n - 1", "abcd", 3, nullptr, { { "ab", 0 }, { "cd", 0 } } },
        { "a terminator", "k=v=w", 16, "=", { { "k", 1 }, { "v", 1 }, { "w", 0 } } },
        { "a broken match is not tried again as a start", "xaab", 16, "ab", { { "xaab", 0 } } },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // Each byte arrives in its own read, so any byte looked at after a CR must survive a
        // refill.
        FileLikeStream source = fixture::oneBytePerRead(Util::TypeAscii, row.bytes);
        Util::StreamBuffer8 in(source, 0);
        for (const auto& [text, result] : row.reads) {
            // The line is filled with '#', so a missing terminating NUL would show up in the
            // compared string.
            std::vector<char> line(row.n, '#');
            EXPECT_EQ(in.ReadLine(line.data(), row.n, row.terminator), result);
            EXPECT_EQ(std::string(line.data()), text);
        }
    }
}

TEST(StreamBuffer8, ReadingLinesIntoAString)
{
    const std::string longLine(2500, 'y');
    FileLikeStream source(Util::TypeAscii, longLine + "\nlast");
    Util::StreamBuffer8 in(source, 0);
    std::string line;
    // The string form has no length limit: 2500 characters come back in one call. A last line
    // without a newline still gives 1, and only the next call gives 0 with an empty string.
    EXPECT_EQ(in.ReadLine(line, nullptr), 1);
    EXPECT_EQ(line, longLine);
    EXPECT_EQ(in.ReadLine(line, nullptr), 1);
    EXPECT_EQ(line, "last");
    EXPECT_EQ(in.ReadLine(line, nullptr), 0);
    EXPECT_EQ(line, "");
}

TEST(StreamBuffer8, ReadAllStopsAtTheByte0xFF)
{
    const std::string big(40000, 'r');
    FileLikeStream source(Util::TypeAscii, std::string(1, '\0') + big + "\xFFtail");
    // A 1000-byte buffer makes the 40000 bytes span many refills.
    Util::StreamBuffer8 in(source, 1000);
    EXPECT_EQ(in.ReadChar(), 0);
    // The NUL just read is pushed back, so ReadAll must append it after ">" before any buffered
    // byte.
    in.pushback = in.lastChar;
    std::string text = ">";
    in.ReadAll(text);
    EXPECT_TRUE(text == std::string(">\0", 2) + big);
    text.clear();
    // The 0xFF that stopped the first ReadAll was consumed, so the second one starts at "tail".
    in.ReadAll(text);
    EXPECT_EQ(text, "tail");
}

TEST(StreamBuffer8, RawAndIntegerReadsDeliverThePushedBackByteFirst)
{
    FileLikeStream source(Util::TypeBinary, "\x01\x02\x03\x04\x05\x06\x07");
    Util::StreamBuffer8 in(source, 0);
    EXPECT_EQ(in.ReadChar(), 0x01);
    in.pushback = in.lastChar;
    unsigned short pair[1];
    // The pushed-back 0x01 is the low byte and the next byte 0x02 the high byte, giving 0x0201
    // little-endian.
    EXPECT_EQ(in.ReadLEUInt16(pair, 1), 1);
    EXPECT_EQ(pair[0], 0x0201);
    EXPECT_EQ(in.ReadChar(), 0x03);
    in.pushback = in.lastChar;
    CuULong word[1];
    in.bigEndian = 1;
    // With bigEndian set, the pushed-back 0x03 followed by 0x04 0x05 0x06 gives 0x03040506.
    EXPECT_EQ(in.ReadUInt32(word, 1), 1);
    EXPECT_EQ(word[0], 0x03040506u);
    EXPECT_EQ(in.ReadChar(), 0x07);
    in.pushback = in.lastChar;
    char bytes[4];
    // Only the pushed-back 0x07 remains, since the stream is exhausted, so the read of four gives
    // one byte and clears pushback to -1.
    EXPECT_EQ(in.Read(bytes, 4), 1);
    EXPECT_EQ(bytes[0], 0x07);
    EXPECT_EQ(in.pushback, -1);
}
