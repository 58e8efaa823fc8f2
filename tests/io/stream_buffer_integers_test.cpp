// Arrays of binary integers in each byte order, against python3's struct, and the
// counts of short reads.
#include "io/stream_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/python_reference.h"
#include "support/streams.h"

namespace {

using fixture::FileLikeStream;

// One way of writing and reading an array of items, run against the same sample data. `write` and
// `read` are member pointers on `StreamBuffer` and `StreamBufferBase`, called through the buffer
// under test.
template <class Item> struct Form {
    const char* name;
    CuLong (Util::StreamBuffer::*write)(const Item*, CuLong);
    CuLong (Util::StreamBufferBase::*read)(Item*, CuLong);
    char order; // struct's: '<' little-endian, '>' big-endian, '=' host order
    // Copied into the buffer's `bigEndian` before both the write and the read. In the rows below,
    // the plain forms pair 1 with `'>'` and 0 with `'<'`, so they follow the flag. The LE and HE
    // forms keep the same `order` for either value, so the flag must not change them.
    CuLong bigEndian;
};

// The same values on every run, so struct's bytes and the buffer's bytes are built from identical
// input: 6 fixed items plus 200 generated ones, 206 in all.
template <class Item> std::vector<Item> sampleItems()
{
    // Edges of the range, and a spread of bytes that differ from one another.
    std::vector<Item> items = { 0, 1, static_cast<Item>(0x1234), static_cast<Item>(-1),
        static_cast<Item>(0x80), static_cast<Item>(sizeof(Item) == 4 ? 0x80000000u : 0x8000u) };
    std::uint32_t x = 12345;
    for (int i = 0; i < 200; ++i) {
        // Unsigned 32-bit arithmetic wraps by definition. The shifted XOR folds high bits into the
        // low ones, so 16-bit items cut from `x` still vary.
        x = x * 1103515245u + 12345u;
        items.push_back(static_cast<Item>(x ^ (x >> 7)));
    }
    return items;
}

// Builds a Python list literal and a format such as `'<206H'`; Python expands `%d` with
// `len(items)`. The packed bytes written to stdout become the expected output.
template <class Item> std::string structPack(char order, char code, const std::vector<Item>& items)
{
    std::string list;
    for (Item item : items)
        list += std::to_string(item) + ",";
    return fixture::runPython("import struct, sys\nitems = [" + list
        + "]\nsys.stdout.buffer.write(struct.pack('" + order + "%d" + code + "' % len(items), *items))\n");
}

template <class Item> void checkForms(const std::vector<Form<Item>>& forms, char code)
{
    const std::vector<Item> items = sampleItems<Item>();
    const CuLong n = static_cast<CuLong>(items.size());
    for (const Form<Item>& form : forms) {
        SCOPED_TRACE(form.name);
        SCOPED_TRACE(form.bigEndian);
        std::string expected = structPack(form.order, code, items);
        // A short or failed Python run shows up here before any byte comparison. For 206 16-bit
        // items the size is 412.
        ASSERT_EQ(expected.size(), items.size() * sizeof(Item));

        FileLikeStream file(Util::TypeBinary);
        std::vector<Item> copy = items;
        {
            Util::StreamBuffer out(file, 64); // smaller than the array: the write bypasses it
            out.bigEndian = form.bigEndian;
            EXPECT_EQ((out.*form.write)(copy.data(), n), n);
            // A count of 0 must return 0 and add no bytes, which the comparison with `expected`
            // below confirms.
            EXPECT_EQ((out.*form.write)(copy.data(), 0), 0);
            out.Flush();
        }
        // Byte swapping for the other order must work on a copy, not on the array passed in.
        EXPECT_TRUE(copy == items) << "the caller's array was changed";
        EXPECT_TRUE(file.bytes == expected);

        // Read back through a socket-like stream that hands out one byte at a time.
        FileLikeStream source = fixture::oneBytePerRead(Util::TypeBinary, expected);
        // 16 bytes hold fewer than the 5 items of the first read when items are 32-bit (20 bytes),
        // so reads must refill partway through an array.
        Util::StreamBuffer in(source, 16);
        in.bigEndian = form.bigEndian;
        // One spare slot lets the second read ask for one item more than remains. For example,
        // with n = 206 it asks for 202 and must report 201.
        std::vector<Item> back(items.size() + 1);
        EXPECT_EQ((in.*form.read)(back.data(), 5), 5);
        EXPECT_EQ((in.*form.read)(back.data() + 5, n - 5 + 1), n - 5);
        // The spare slot's content is not checked; it is dropped before comparing.
        back.pop_back();
        EXPECT_TRUE(back == items);
    }
}

} // namespace

TEST(StreamBufferIntegers, SixteenBitFormsMatchStruct)
{
    using B = Util::StreamBuffer;
    // HE rows use `'='`, struct's host order, and are listed with both flag values.
    checkForms<unsigned short>({ { "LE", &B::WriteLEUInt16, &B::ReadLEUInt16, '<', 0 },
                                   { "HE", &B::WriteHEUInt16, &B::ReadHEUInt16, '=', 0 },
                                   { "plain", &B::WriteUInt16, &B::ReadUInt16, '<', 0 },
                                   { "plain", &B::WriteUInt16, &B::ReadUInt16, '>', 1 },
                                   { "HE", &B::WriteHEUInt16, &B::ReadHEUInt16, '=', 1 } },
        'H');
    checkForms<short>({ { "LE", &B::WriteLEInt16, &B::ReadLEInt16, '<', 0 },
                          { "HE", &B::WriteHEInt16, &B::ReadHEInt16, '=', 0 },
                          { "plain", &B::WriteInt16, &B::ReadInt16, '<', 0 },
                          { "plain", &B::WriteInt16, &B::ReadInt16, '>', 1 } },
        'h');
}

TEST(StreamBufferIntegers, ThirtyTwoBitFormsMatchStruct)
{
    using B = Util::StreamBuffer;
    checkForms<CuULong>({ { "LE", &B::WriteLEUInt32, &B::ReadLEUInt32, '<', 0 },
                            { "HE", &B::WriteHEUInt32, &B::ReadHEUInt32, '=', 0 },
                            { "plain", &B::WriteUInt32, &B::ReadUInt32, '<', 0 },
                            { "plain", &B::WriteUInt32, &B::ReadUInt32, '>', 1 },
                            { "LE", &B::WriteLEUInt32, &B::ReadLEUInt32, '<', 1 } },
        'I');
    checkForms<CuLong>({ { "LE", &B::WriteLEInt32, &B::ReadLEInt32, '<', 0 },
                           { "HE", &B::WriteHEInt32, &B::ReadHEInt32, '=', 0 },
                           { "plain", &B::WriteInt32, &B::ReadInt32, '<', 0 },
                           { "plain", &B::WriteInt32, &B::ReadInt32, '>', 1 } },
        'i');
}

TEST(StreamBufferIntegers, AShortReadCountsWholeItemsAndKeepsThePartialBytes)
{
    // 10 bytes: two whole 4-byte items and two bytes over.
    FileLikeStream source(Util::TypeBinary, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A");
    // A size of 0 selects the default buffer size.
    Util::StreamBuffer in(source, 0);
    // The third slot is pre-filled so the bytes the read touched can be told from those it left
    // alone.
    CuULong items[3] = { 0, 0, 0xAAAAAAAA };
    EXPECT_EQ(in.ReadLEUInt32(items, 3), 2);
    EXPECT_EQ(items[0], 0x04030201u);
    EXPECT_EQ(items[1], 0x08070605u);
    unsigned char partial[4];
    // Inspected in memory order: the two leftover bytes land at the start of the third slot, and
    // the count of 2 leaves them out.
    std::memcpy(partial, &items[2], 4);
    EXPECT_EQ(partial[0], 0x09);
    EXPECT_EQ(partial[1], 0x0A);
    EXPECT_EQ(partial[2], 0xAA);
    EXPECT_EQ(in.ReadLEUInt32(items, 3), 0);
    // A negative count reads nothing and returns 0, like a read at the end.
    EXPECT_EQ(in.ReadLEUInt32(items, -1), 0);
}

TEST(StreamBufferIntegers, ReadsTakeTheReadAheadFirstButNotThePushback)
{
    FileLikeStream source(Util::TypeAscii, "a\x34\x12\x78\x56");
    Util::StreamBuffer in(source, 0);
    EXPECT_EQ(in.ReadChar(), 'a');
    // Set by hand after `'a'` was already consumed. The integer read skips it and takes the bytes
    // after `'a'`, and the later `ReadChar` returns it.
    in.pushback = 'a';
    unsigned short items[2];
    EXPECT_EQ(in.ReadLEUInt16(items, 2), 2);
    // Little-endian: bytes 34 12 give 0x1234.
    EXPECT_EQ(items[0], 0x1234);
    EXPECT_EQ(items[1], 0x5678);
    EXPECT_EQ(in.ReadChar(), 'a');
}

// 0x40000000 items of 4 bytes is 2^32 bytes, one more than a 32-bit length holds. Both directions
// refuse before the stream is touched, which the empty `sink` shows.
TEST(StreamBufferIntegers, ArraysTooLongForA32BitLengthAreRefused)
{
    FileLikeStream sink(Util::TypeBinary);
    Util::StreamBuffer out(sink, 0);
    CuULong item = 0;
    EXPECT_EQ(fixture::thrownText([&] { out.WriteLEUInt32(&item, 0x40000000); }),
        L"StreamBuffer: 1073741824 items of 4 bytes exceed a 32-bit length.");
    EXPECT_EQ(fixture::thrownText([&] { out.ReadHEUInt32(&item, 0x40000000); }),
        L"StreamBuffer: 1073741824 items of 4 bytes exceed a 32-bit length.");
    EXPECT_TRUE(sink.bytes.empty());
}
