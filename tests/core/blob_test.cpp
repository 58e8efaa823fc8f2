// The growable byte buffer: capacities by doubling (seen through the allocator), the
// refusals that keep it from looping or wrapping, reads and writes, and moving copies.
#include "core/blob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <malloc.h>
#include <string>

#include "core/exceptions.h"
#include "core/memory.h"

namespace {

// The allocator gives at least what was asked for, and the next doubling is more.
void expectCapacity(const Util::Blob& blob, std::size_t capacity)
{
    ASSERT_NE(blob.GetPointer(), nullptr);
    std::size_t usable = malloc_usable_size(blob.GetPointer());
    EXPECT_GE(usable, capacity);
    EXPECT_LT(usable, 2 * capacity);
}

std::string failureOf(Util::Blob& blob, CuULong length)
{
    try {
        blob.SetLength(length);
    } catch (const Util::BaseException& e) {
        std::wstring text = e.what();
        return std::string(text.begin(), text.end());
    }
    return "no exception";
}

} // namespace

TEST(Blob, CapacityDoublesFromTheBlockSizeAndNeverShrinks)
{
    Util::Blob blob(100);
    EXPECT_EQ(blob.GetPointer(), nullptr);
    EXPECT_EQ(blob.GetLength(), 0u);
    blob.SetLength(250);
    EXPECT_EQ(blob.GetLength(), 250u);
    expectCapacity(blob, 400);
    blob.SetLength(50);
    EXPECT_EQ(blob.GetLength(), 50u);
    expectCapacity(blob, 400);

    std::memset(blob.GetPointer(), 'x', 50);
    const char tail[10] = { 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j' };
    blob.Write(tail, 395, 10);
    EXPECT_EQ(blob.GetLength(), 405u);
    expectCapacity(blob, 800);
    const unsigned char* bytes = static_cast<const unsigned char*>(blob.GetPointer());
    EXPECT_EQ(bytes[0], 'x'); // kept across the reallocation
    EXPECT_EQ(bytes[49], 'x');
    EXPECT_EQ(std::memcmp(bytes + 395, tail, 10), 0);

    blob.Write(tail, 0, 3); // inside the length: it stays
    EXPECT_EQ(blob.GetLength(), 405u);
    EXPECT_EQ(bytes[0], 'a');
}

TEST(Blob, Read)
{
    Util::Blob blob(16);
    const char text[] = "0123456789abcdefghijklmnopqrst";
    blob.Write(text, 0, 30);
    struct Row {
        CuULong offset, n, copied;
    };
    const Row rows[] = { { 10, 100, 20 }, { 0, 30, 30 }, { 5, 3, 3 }, { 29, 5, 1 }, { 30, 5, 0 },
        { 200, 1, 0 }, { 0xFFFFFFFFu, 0xFFFFFFFFu, 0 }, { 1, 0xFFFFFFFFu, 29 } };
    for (const Row& row : rows) {
        char out[64] = {};
        EXPECT_EQ(blob.Read(out, row.offset, row.n), row.copied) << row.offset << " " << row.n;
        EXPECT_EQ(std::string(out), std::string(text + std::min<CuULong>(row.offset, 30), row.copied))
            << row.offset;
    }
}

TEST(Blob, WritesFromItsOwnBytes)
{
    // The source lies in the blob: growing may move the bytes under it (the sanitizer
    // build always moves them), and source and target may overlap either way.
    struct Row {
        CuULong from, offset, n;
        const char* expected;
    };
    const Row rows[] = {
        { 0, 10, 10, "01234567890123456789" }, // the whole blob after itself, growing it
        { 5, 8, 5, "0123456756789" }, // overlapping, growing
        { 0, 2, 8, "0101234567" }, // overlapping forward
        { 2, 0, 8, "2345678989" }, // overlapping backward
        { 3, 3, 4, "0123456789" }, // onto itself
    };
    for (const Row& row : rows) {
        Util::Blob blob(10);
        blob.Write("0123456789", 0, 10);
        blob.Write(static_cast<const char*>(blob.GetPointer()) + row.from, row.offset, row.n);
        EXPECT_EQ(std::string(static_cast<const char*>(blob.GetPointer()), blob.GetLength()), row.expected)
            << row.from << " " << row.offset << " " << row.n;
    }
}

TEST(Blob, RefusesWhatDoublingCannotReach)
{
    // A block size of 0 never grows, and doubling past the largest length would wrap:
    // both are refused before anything is allocated or changed.
    struct Row {
        CuULong blockSize, length;
        const char* text;
    };
    const Row rows[] = {
        { 0, 1, "Blob::SetLength cannot reach 1 bytes by doubling a block size of 0" },
        { 3, 0xFFFFFFFFu, "Blob::SetLength cannot reach 4294967295 bytes by doubling a block size of 3" },
        { 0x80000001u, 0xFFFFFFFFu,
            "Blob::SetLength cannot reach 4294967295 bytes by doubling a block size of 2147483649" },
    };
    for (const Row& row : rows) {
        Util::Blob blob(row.blockSize);
        EXPECT_EQ(failureOf(blob, row.length), row.text);
        EXPECT_EQ(blob.GetPointer(), nullptr);
        EXPECT_EQ(blob.GetLength(), 0u);
        blob.SetLength(0);
    }

    Util::Blob blob(8);
    blob.Write("abc", 0, 3);
    void* before = blob.GetPointer();
    try {
        blob.Write("abc", 0xFFFFFFFEu, 3);
        ADD_FAILURE() << "no exception";
    } catch (const Util::BaseException& e) {
        EXPECT_STREQ(e.what(), L"Blob::Write of 3 bytes at offset 4294967294 passes the largest length");
    }
    EXPECT_EQ(blob.GetPointer(), before);
    EXPECT_EQ(blob.GetLength(), 3u);
}

TEST(Blob, CopiesMoveTheBytes)
{
    Util::Blob source(100);
    source.Write("hello", 0, 5);
    void* bytes = source.GetPointer();

    Util::Blob copy(source);
    EXPECT_EQ(copy.GetPointer(), bytes);
    EXPECT_EQ(copy.GetLength(), 5u);
    EXPECT_EQ(source.GetPointer(), nullptr);
    EXPECT_EQ(source.GetLength(), 0u);
    source.SetLength(3); // it kept its block size
    expectCapacity(source, 100);

    Util::Blob target(1);
    target.Write("old", 0, 3);
    target = copy; // the old bytes are released (the sanitizer build sees leaks)
    EXPECT_EQ(target.GetPointer(), bytes);
    EXPECT_EQ(copy.GetPointer(), nullptr);
    target = target;
    EXPECT_EQ(target.GetPointer(), bytes);
    EXPECT_EQ(target.GetLength(), 5u);
    target.SetLength(101); // it took the block size 100 with the bytes
    expectCapacity(target, 200);
}

TEST(Blob, ReleaseFreeAndSetBuffer)
{
    Util::Blob blob(64);
    blob.Write("abcd", 0, 4);
    void* bytes = blob.Release();
    EXPECT_EQ(blob.GetPointer(), nullptr);
    EXPECT_EQ(blob.GetLength(), 0u);
    EXPECT_EQ(std::memcmp(bytes, "abcd", 4), 0);

    blob.SetBuffer(bytes, 4);
    EXPECT_EQ(blob.GetPointer(), bytes);
    EXPECT_EQ(blob.GetLength(), 4u);
    blob.SetBuffer(bytes, 2); // the same block again: not released under it
    EXPECT_EQ(blob.GetLength(), 2u);
    blob.Write("ef", 2, 2);
    EXPECT_EQ(std::memcmp(blob.GetPointer(), "abef", 4), 0);

    // An adopted empty block is released when the buffer first grows.
    blob.SetBuffer(CuMalloc(1), 0);
    blob.SetLength(3);
    expectCapacity(blob, 64);
    blob.Free();
    EXPECT_EQ(blob.GetPointer(), nullptr);
    EXPECT_EQ(blob.GetLength(), 0u);
}
