// In-memory streams: sequences of writes, seeks and reads in each mode, growth of the
// block, the zero-filled gap behind a seek past the end, and taking the block out.
#include "io/mem_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "io/stream_buffer.h"
#include "support/streams.h"

using fixture::thrownText;
using Util::MemStream;

namespace {

// One operation and what it gives: written count, new position, bytes read, size or
// the text of the exception.
struct Step {
    // Drives MemStream through tables of steps, each turned by run into a string and compared with
    // the expected text, so counts, positions, read bytes and exception messages are all checked
    // the same way. Streams start either empty with the default type or over the ten ASCII bytes
    // of kTen, in read, write, read-write or append mode. Other tests reach into MemStream::Data
    // to check how the block grows, its 32-bit limits and its starting capacity, and cover
    // releasing the block, copies that share a position and UTF-16 text through a StreamBuffer.
    char op; // 'w' write text, 'W' write a bytes of 'W', 's' seek (a, b), 'r' read a, 'z' Size(), 't' Tell()
    std::string text;
    CuLong a;
    CuLong b;
    std::string result;
};

std::string run(MemStream& stream, const Step& step)
{
    try {
        switch (step.op) {
        case 'w':
            return std::to_string(stream.BlockWrite(step.text.data(), static_cast<CuLong>(step.text.size())));
        case 'W':
            // 'W' builds a bytes of 'W' for writes too long to spell out in a table.
            return std::to_string(stream.BlockWrite(std::string(step.a, 'W').data(), step.a));
        case 's':
            return std::to_string(stream.Seek(step.a, step.b));
        case 'r': {
            // A negative count gets an empty buffer; only the bytes actually read are kept, none
            // when the result is 0 or less.
            std::string bytes(std::max<CuLong>(step.a, 0), '?');
            CuLong got = stream.BlockRead(bytes.data(), step.a);
            bytes.resize(got > 0 ? got : 0);
            return bytes;
        }
        case 'z':
            return std::to_string(stream.Size());
        default:
            // 't', and any other letter, tells the position.
            return std::to_string(stream.Tell());
        }
    } catch (const Util::BaseException& e) {
        // The exception text is wide; each character is narrowed to one byte for comparison.
        std::wstring text = e.what();
        return std::string(text.begin(), text.end());
    }
}

const std::string kTen = "0123456789";

MemStream emptyStream(CuLong mode) { return MemStream(mode, Util::TypeDefault); }

MemStream overTen(CuLong mode)
{
    // kTen is a global that outlives every stream made over it.
    return MemStream(reinterpret_cast<const unsigned char*>(kTen.data()), kTen.size(), mode, Util::TypeAscii);
}

} // namespace

TEST(MemStream, SequencesOfOperations)
{
    struct Row {
        const char* name;
        MemStream (*make)(CuLong);
        CuLong mode;
        std::vector<Step> steps;
    };
    const std::string readOnly = "MemStream: Write attempted on read-only stream.";
    // 97 zero bytes fill the gap from "abc" to the end at 100 after the seek past the end.
    const std::string zeros(97, '\0');
    // A read-only stream cannot seek past its end, while read-write and write-only streams grow to
    // the target with zero bytes. In append mode writes go to the end whatever the position, and a
    // seek may reach 65536, the size of a fresh block, but not 65537.
    const Row kRows[] = {
        { "an empty read-only stream", emptyStream, MemStream::ModeRead,
            { { 'r', "", 4, 0, "" }, { 'w', "x", 0, 0, readOnly }, { 'w', "", 0, 0, readOnly },
                { 's', "", 0, 0, "0" }, { 's', "", 1, 0, "MemStream: Seek past end-of-file." } } },
        { "reading a write-only stream", emptyStream, MemStream::ModeWrite,
            { { 'w', "abc", 0, 0, "3" },
                { 'r', "", 1, 0, "MemStream: Read attempted on non-readable stream." } } },
        { "seeks over given bytes", overTen, MemStream::ModeRead,
            { { 's', "", 0, 2, "10" }, { 's', "", 11, 0, "MemStream: Seek past end-of-file." },
                { 't', "", 0, 0, "10" }, { 's', "", -1, 0, "MemStream:  Illegal seek." },
                { 's', "", 0, 5, "MemStream: Illegal seek." }, { 's', "", -4, 1, "6" },
                { 'r', "", 100, 0, "6789" }, { 'r', "", 1, 0, "" }, { 's', "", 3, 0, "3" },
                { 'r', "", 2, 0, "34" }, { 'r', "", -1, 0, "" } } },
        { "a seek past the end grows the data with zero bytes", emptyStream, MemStream::ModeReadWrite,
            { { 'w', "abc", 0, 0, "3" }, { 's', "", 100, 0, "100" }, { 'z', "", 0, 0, "100" },
                { 's', "", 0, 0, "0" }, { 'r', "", 200, 0, "abc" + zeros }, { 'w', "!", 0, 0, "1" },
                { 'r', "", 1, 0, "" } } },
        { "overwriting in the middle", overTen, MemStream::ModeReadWrite,
            { { 's', "", 2, 0, "2" }, { 'w', "ab", 0, 0, "2" }, { 't', "", 0, 0, "4" },
                { 'z', "", 0, 0, "10" }, { 's', "", 0, 0, "0" }, { 'r', "", 10, 0, "01ab456789" },
                { 'w', "XY", 0, 0, "2" }, { 'z', "", 0, 0, "12" } } },
        { "appending always writes at the end", overTen, MemStream::ModeAppend,
            { { 't', "", 0, 0, "10" }, { 's', "", 0, 0, "0" }, { 'w', "z", 0, 0, "1" },
                { 't', "", 0, 0, "11" }, { 's', "", -3, 2, "8" }, { 'r', "", 5, 0, "89z" } } },
        { "appending to an empty stream", emptyStream, MemStream::ModeAppend,
            { { 's', "", 65536, 0, "65536" }, { 's', "", 65537, 0, "MemStream: Seek past end-of-file." },
                { 's', "", 0, 0, "0" }, { 'w', "q", 0, 0, "1" }, { 'z', "", 0, 0, "65537" } } },
        { "a read-only stream keeps its bytes", overTen, MemStream::ModeRead,
            { { 'w', "x", 0, 0, readOnly }, { 'r', "", 10, 0, kTen } } },
        { "writing nothing", emptyStream, MemStream::ModeWrite,
            { { 'w', "", 0, 0, "0" }, { 'z', "", 0, 0, "0" }, { 't', "", 0, 0, "0" } } },
        { "a write-only stream grows on seek", emptyStream, MemStream::ModeWrite,
            { { 's', "", 70000, 0, "70000" }, { 'W', "", 5, 0, "5" }, { 'z', "", 0, 0, "70005" } } },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        MemStream stream = row.make(row.mode);
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            SCOPED_TRACE(i);
            // On a mismatch the position is told by one more step, which does not move it.
            EXPECT_TRUE(run(stream, row.steps[i]) == row.steps[i].result)
                << "got \"" << run(stream, { 't', "", 0, 0, "" }) << "\" as position";
        }
    }
}

TEST(MemStream, TheGapNeverShowsOldHeapContents)
{
    // Leave a freed block full of marks where the next block is likely to be made.
    {
        MemStream used(MemStream::ModeWrite, Util::TypeAscii);
        std::string marks(65536, 'G');
        used.BlockWrite(marks.data(), 65536);
    }
    MemStream stream(MemStream::ModeReadWrite, Util::TypeAscii);
    stream.BlockWrite("a", 1);
    EXPECT_EQ(stream.Seek(60000, 0), 60000); // within the block
    EXPECT_EQ(stream.Seek(100000, 0), 100000); // grows it
    stream.BlockWrite("b", 1);
    stream.Seek(0, 0);
    std::string bytes(100001, '?');
    EXPECT_EQ(stream.BlockRead(bytes.data(), 100001), 100001);
    // Both the gap inside the first block and the part added by growth read as zeros, with no 'G'
    // from the freed block.
    EXPECT_TRUE(bytes == "a" + std::string(99999, '\0') + "b");
}

TEST(MemStream, TheEmptyStreamBecomesUTF16BigEndian)
{
    MemStream empty(MemStream::ModeWrite, Util::TypeDefault);
    // A write stream with the default type takes UTF-16 big-endian and is not random access; an
    // explicit type is kept.
    EXPECT_EQ(empty.type, Util::TypeUTF16BE);
    EXPECT_EQ(empty.randomAccess, 0);
    MemStream typed(MemStream::ModeWrite, Util::TypeUTF8);
    EXPECT_EQ(typed.type, Util::TypeUTF8);

    // Over given bytes the type stays as given, even 0, and buffers refuse it.
    MemStream untyped(
        reinterpret_cast<const unsigned char*>("ab"), 2, MemStream::ModeRead, Util::TypeDefault);
    EXPECT_EQ(untyped.type, Util::TypeDefault);
    // A stream over given bytes is random access.
    EXPECT_EQ(untyped.randomAccess, 1);
    Util::StreamBuffer reader(untyped, 0);
    EXPECT_EQ(thrownText([&] { reader.ReadChar(); }), L"Invalid Stream Type 0");
}

TEST(MemStream, GrowthDoublesOrJumpsToTheNeed)
{
    MemStream::Data fresh(MemStream::ModeWrite);
    EXPECT_EQ(fresh.capacity, 65536);
    std::vector<unsigned char> bytes(200000, 'x');
    fresh.Write(bytes.data(), 65537);
    // Writing 65537 bytes into 65536 doubles the capacity to 131072, and one more byte still fits.
    EXPECT_EQ(fresh.capacity, 131072);
    fresh.Write(bytes.data(), 1);
    EXPECT_EQ(fresh.capacity, 131072);

    MemStream::Data jump(MemStream::ModeWrite);
    jump.Write(bytes.data(), 131073);
    // 131073 bytes exceed the doubled 131072, so the capacity becomes exactly the need.
    EXPECT_EQ(jump.capacity, 131073);

    MemStream::Data none(MemStream::ModeRead);
    // A read-only Data has no block until bytes are given.
    EXPECT_EQ(none.capacity, 0);
    EXPECT_EQ(none.buffer, nullptr);
}

TEST(MemStream, LimitsAre32BitLengths)
{
    MemStream::Data data(MemStream::ModeReadWrite);
    data.pos = INT32_MAX - 1;
    // Two bytes from INT32_MAX - 1 would end past INT32_MAX.
    EXPECT_EQ(thrownText([&] { data.Write("ab", 2); }), L"MemStream: Buffer overflow.");
    // A position beyond 32 bits is past any block, whatever the mode.
    data.pos = INT32_MAX;
    EXPECT_EQ(thrownText([&] { data.Seek(1, 1); }), L"MemStream: Seek past end-of-file.");
    data.pos = 0;

    // A block of 2^30 bytes or more cannot double; pretend to have one.
    data.capacity = CuLong(1) << 30;
    EXPECT_EQ(thrownText([&] { data.Expand((CuLong(1) << 30) + 1); }), L"MemStream: Stream too large.");
    // Put back so the recorded capacity matches the block actually held.
    data.capacity = 65536;

    // 0x80000000 is 2^31, one more than a 32-bit signed length can hold.
    EXPECT_EQ(thrownText([&] { MemStream huge(std::make_unique<unsigned char[]>(1), 0x80000000u, 0, 0); }),
        L"MemStream: Stream too large.");
    EXPECT_EQ(thrownText([&] { MemStream bad(7, 0); }), L"MemStream: Illegal mode 7.");
    EXPECT_EQ(thrownText([&] { MemStream missing(nullptr, 5, 0, 0); }), L"MemStream: No block for 5 bytes.");
}

TEST(MemStream, ReleaseHandsTheBlockOver)
{
    auto block = std::make_unique<unsigned char[]>(3);
    std::memcpy(block.get(), "abc", 3);
    MemStream stream(std::move(block), 3, MemStream::ModeReadWrite, Util::TypeAscii);
    EXPECT_EQ(stream.Size(), 3);
    CuLong size = 0;
    // Release passes the block and its size out and leaves the stream empty at position 0.
    std::unique_ptr<unsigned char[]> out = stream.Release(&size);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.get()), 3), "abc");
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Tell(), 0);

    // A later write starts a new block from nothing.
    EXPECT_EQ(stream.BlockWrite("xy", 2), 2);
    EXPECT_EQ(stream.Size(), 2);
    // Release accepts a null size pointer.
    EXPECT_NE(stream.Release(nullptr), nullptr);
}

TEST(MemStream, CopiesShareThePosition)
{
    MemStream one = overTen(MemStream::ModeRead);
    // The copy shares the data and position, so a read through one moves the other.
    MemStream two(one);
    char bytes[2];
    EXPECT_EQ(one.BlockRead(bytes, 2), 2);
    EXPECT_EQ(two.Tell(), 2);
    EXPECT_EQ(two.BlockRead(bytes, 2), 2);
    EXPECT_EQ(std::string(bytes, 2), "23");
}

TEST(MemStream, TextThroughABufferRoundTrips)
{
    MemStream stream(MemStream::ModeReadWrite, Util::TypeDefault);
    {
        // The buffer is flushed and destroyed in this scope before the stream is rewound and read.
        Util::StreamBuffer out(stream, 0);
        out.WriteLine(L"\u00E9t\u00E9", nullptr);
        out.Flush();
    }
    // The default type became UTF-16 big-endian, two bytes per unit: the three characters and one
    // more unit.
    EXPECT_EQ(stream.Size(), 8);
    stream.Seek(0, 0);
    Util::StreamBuffer in(stream, 0);
    std::wstring line;
    // ReadLine returns 1 for a line read, and its ending is not part of line.
    EXPECT_EQ(in.ReadLine(line, nullptr), 1);
    EXPECT_EQ(line, L"\u00E9t\u00E9");
}
