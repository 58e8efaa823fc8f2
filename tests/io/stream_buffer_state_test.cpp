// The buffer's shared area: whole-buffer reads and writes of the stream, read-ahead
// dropped by writes and flushes, the logical position, raw blocks and bytes handed out
// in place, and a stream that fails while the buffer flushes.
#include "io/stream_buffer.h"

#include <gtest/gtest.h>

#include <string>

#include "support/streams.h"

using fixture::FileLikeStream;
using fixture::thrownText;

TEST(StreamBufferState, ReadsAndWritesTheStreamInWholeBuffers)
{
    const std::string text = [] {
        std::string lines;
        for (int i = 0; i < 5000; ++i)
            lines += "line " + std::to_string(i) + "\n";
        return lines;
    }();
    FileLikeStream source(Util::TypeUTF8, text);
    FileLikeStream sink(Util::TypeUTF8);
    {
        Util::StreamBuffer in(source, 1000);
        Util::StreamBuffer out(sink, 1000);
        std::wstring line;
        while (in.ReadLine(line, nullptr) == 1)
            out.WriteLine(line.c_str(), nullptr);
        out.Flush();
    }
    EXPECT_EQ(sink.bytes, text);
    const int buffers = static_cast<int>((text.size() + 999) / 1000);
    EXPECT_EQ(source.reads, buffers + 1); // the last read finds the end
    EXPECT_EQ(sink.writes, buffers);
}

TEST(StreamBufferState, TellIsTheLogicalPosition)
{
    FileLikeStream file(Util::TypeAscii, "0123456789");
    Util::StreamBuffer buffer(file, 0);
    EXPECT_EQ(buffer.ReadChar(), '0');
    EXPECT_EQ(file.Tell(), 10); // the whole file is read ahead
    EXPECT_EQ(buffer.Tell(), 1);
    // An explicit flush drops the read-ahead: nothing is left to read.
    buffer.Flush();
    EXPECT_EQ(buffer.ReadChar(), -1);
    EXPECT_EQ(buffer.Tell(), 10);

    // Pending output is not counted.
    FileLikeStream sink(Util::TypeAscii);
    Util::StreamBuffer out(sink, 0);
    out.Write(L"abcde");
    EXPECT_EQ(out.Tell(), 0);
    out.Flush();
    EXPECT_EQ(out.Tell(), 5);
}

TEST(StreamBufferState, TellOfAStreamWithoutAPositionStaysMinusOne)
{
    struct Unpositioned : Util::Stream {
        Unpositioned()
            : Util::Stream(Util::TypeAscii)
        {
        }
        CuLong BlockWrite(const void*, CuLong n) override { return n; }
        CuLong BlockRead(void* block, CuLong n) override
        {
            std::memset(block, 'u', n);
            return n;
        }
    } stream;
    EXPECT_EQ(stream.Seek(3, 0), -1);
    EXPECT_EQ(stream.Tell(), -1);
    Util::StreamBuffer buffer(stream, 64);
    EXPECT_EQ(buffer.ReadChar(), 'u');
    EXPECT_EQ(buffer.Tell(), -1);
    EXPECT_EQ(buffer.Seek(0, 0), -1);
    EXPECT_EQ(buffer.IsRandomAccess(), 0);
}

TEST(StreamBufferState, AWriteDropsTheReadAheadAndThePushback)
{
    FileLikeStream file(Util::TypeAscii, "abcdef");
    Util::StreamBuffer buffer(file, 0);
    EXPECT_EQ(buffer.ReadChar(), 'a');
    buffer.pushback = 'z';
    buffer.WriteChar(L'X');
    EXPECT_EQ(buffer.pushback, -1);
    // The write lands where the stream stands, after the read-ahead it dropped.
    EXPECT_EQ(buffer.ReadChar(), -1);
    EXPECT_EQ(file.bytes, "abcdefX");
}

TEST(StreamBufferState, SeekFlushesAndPassesTheOffsetOn)
{
    FileLikeStream file(Util::TypeAscii, "abcdef");
    Util::StreamBuffer buffer(file, 0);
    buffer.WriteChar(L'A');
    buffer.pushback = 'q';
    EXPECT_EQ(buffer.Seek(-2, 2), 4);
    EXPECT_EQ(file.bytes, "Abcdef");
    EXPECT_EQ(buffer.ReadChar(), 'e');
    // From the current position of the stream, which lies after the dropped read-ahead.
    EXPECT_EQ(buffer.Seek(-3, 1), 3);
    EXPECT_EQ(buffer.ReadChar(), 'd');
    EXPECT_EQ(buffer.IsRandomAccess(), 1);
    EXPECT_EQ(buffer.GetStreamType(), Util::TypeAscii);
}

TEST(StreamBufferState, RawReadsTakeTheReadAheadThenOneStreamRead)
{
    FileLikeStream file(Util::TypeAscii, "abcdefghij");
    file.maxPerRead = 4;
    Util::StreamBuffer buffer(file, 0);
    EXPECT_EQ(buffer.ReadChar(), 'a');
    buffer.pushback = 'a'; // not part of raw reads
    char block[8] = {};
    EXPECT_EQ(buffer.Read(block, 0), 0);
    // 3 from the read-ahead, then one read of the stream, which hands out 4.
    EXPECT_EQ(buffer.Read(block, 8), 7);
    EXPECT_EQ(std::string(block, 7), "bcdefgh");
    EXPECT_EQ(buffer.Read(block, 8), 2);
    EXPECT_EQ(buffer.Read(block, 8), 0);
    EXPECT_EQ(buffer.pushback, 'a');
}

TEST(StreamBufferState, RawWritesLargerThanTheBufferBypassIt)
{
    FileLikeStream sink(Util::TypeAscii);
    Util::StreamBuffer out(sink, 8);
    out.WriteBinary("abc", 3);
    out.WriteBinary("defgh", 5); // fills the buffer exactly
    EXPECT_EQ(sink.writes, 0);
    out.WriteBinary("i", 1); // no room: flush first
    EXPECT_EQ(sink.writes, 1);
    out.WriteBinary("0123456789", 10); // flushes "i", then goes straight to the stream
    EXPECT_EQ(sink.writes, 3);
    out.WriteBinary("x", 0);
    out.Flush();
    EXPECT_EQ(sink.bytes, "abcdefghi0123456789");
    EXPECT_EQ(sink.writes, 3);
}

TEST(StreamBufferState, GetNextBufferHandsOutTheWholeReadAhead)
{
    FileLikeStream empty(Util::TypeAscii);
    Util::StreamBuffer nothing(empty, 0);
    CuLong count = 77;
    EXPECT_EQ(nothing.GetNextBuffer(&count), nullptr);
    EXPECT_EQ(count, 77);

    FileLikeStream file(Util::TypeAscii, "abcdef");
    Util::StreamBuffer buffer(file, 4);
    EXPECT_EQ(buffer.ReadChar(), 'a');
    unsigned char* bytes = buffer.GetNextBuffer(&count);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), count), "bcd");
    bytes = buffer.GetNextBuffer(nullptr);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], 'e');
    EXPECT_EQ(buffer.Tell(), 6);
    EXPECT_EQ(buffer.GetNextBuffer(&count), nullptr);
}

namespace {

// Reads the line "a" of a stream that starts "a" CR: the byte after the lone CR is left
// pushed back, as a reader of raw bytes after the headers finds it.
void readLineEndedByALoneCR(Util::StreamBuffer& buffer)
{
    wchar_t line[8];
    ASSERT_EQ(buffer.ReadLine(line, 8, nullptr), 1);
    ASSERT_STREQ(line, L"a");
}

} // namespace

// The pushed-back byte comes first and alone, then the read-ahead up to the count asked,
// refilled when empty.
TEST(StreamBufferState, GetNextBytesHandsOutThePushedBackByteThenTheReadAhead)
{
    FileLikeStream file(Util::TypeAscii, "a\rbcdefg");
    file.maxPerRead = 5; // "a\rbcd", then "efg"
    Util::StreamBuffer buffer(file, 0);
    readLineEndedByALoneCR(buffer);
    EXPECT_EQ(buffer.UnreadCount(), 3); // 'b' pushed back, "cd" read ahead
    struct Step {
        CuLong n;
        const char* bytes;
        CuLong unreadAfter;
    };
    const Step kSteps[] = {
        { 8, "b", 2 },
        { 1, "c", 1 },
        { 8, "d", 0 },
        { 2, "ef", 1 },
        { 8, "g", 0 },
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.bytes);
        CuLong count = 0;
        const unsigned char* bytes = buffer.GetNextBytes(step.n, count);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), count), step.bytes);
        EXPECT_EQ(buffer.UnreadCount(), step.unreadAfter);
    }
    EXPECT_EQ(buffer.Tell(), 8);
    CuLong count = 77;
    EXPECT_EQ(buffer.GetNextBytes(8, count), nullptr);
    EXPECT_EQ(count, 77);
}

TEST(StreamBufferState, DropReadAheadKeepsThePendingOutputAndTheStreamsPosition)
{
    FileLikeStream file(Util::TypeAscii, "a\rbcdef");
    file.maxPerRead = 4; // "a\rbc", then "def"
    Util::StreamBuffer buffer(file, 0);
    readLineEndedByALoneCR(buffer);
    buffer.DropReadAhead();
    EXPECT_EQ(buffer.UnreadCount(), 0);
    EXPECT_EQ(buffer.ReadChar(), 'd');

    FileLikeStream sink(Util::TypeAscii);
    Util::StreamBuffer out(sink, 0);
    out.Write(L"xy");
    out.DropReadAhead();
    out.Flush();
    EXPECT_EQ(sink.bytes, "xy");
}

TEST(StreamBufferState, AFailedFlushDropsThePendingOutputAndTheBufferGoesOn)
{
    FileLikeStream sink = fixture::failingAfter(Util::TypeAscii, 10);
    Util::StreamBuffer out(sink, 8);
    out.Write(L"12345678"); // fits: nothing written yet
    out.Write(L"9"); // flushes 8 bytes, 2 left in the budget
    out.Write(L"abc");
    EXPECT_EQ(thrownText([&] { out.Flush(); }), L"write failed");
    EXPECT_EQ(out.writePos, out.buffer);
    sink.writeBudget = -1;
    out.Write(L"z");
    out.Flush();
    EXPECT_EQ(sink.bytes, "12345678z");
}

TEST(StreamBufferState, AFlushThatFailsInsideACharacterLeavesAConsistentBuffer)
{
    // A buffer of 2 bytes flushes in the middle of a three-byte UTF-8 character.
    FileLikeStream sink = fixture::failingAfter(Util::TypeUTF8, 2);
    Util::StreamBuffer out(sink, 2);
    out.Write(L"ab");
    EXPECT_EQ(thrownText([&] { out.WriteChar(L'\u20AC'); }), L"write failed");
    EXPECT_EQ(sink.bytes, "ab");
    sink.writeBudget = -1;
    out.WriteChar(L'c');
    out.Flush();
    EXPECT_EQ(sink.bytes, "abc");
}

TEST(StreamBufferState, BufferSizes)
{
    FileLikeStream stream(Util::TypeAscii);
    Util::StreamBuffer byDefault(stream, 0);
    EXPECT_EQ(byDefault.size, 16384);
    EXPECT_EQ(byDefault.bufferEnd - byDefault.buffer, 16384);
    EXPECT_EQ(byDefault.lastChar, -1);
    EXPECT_EQ(byDefault.pushback, -1);
    EXPECT_EQ(byDefault.bigEndian, 0);
    EXPECT_EQ(thrownText([&] { Util::StreamBuffer negative(stream, -1); }),
        L"StreamBuffer: Illegal buffer size -1.");
}
