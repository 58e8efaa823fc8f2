// Whole-buffer compression: round trips from empty to many chunks, streams made by
// python3's zlib expanded by ours and ours by python3's, and the exact failures for
// streams that are cut short, corrupt or need a dictionary.
#include "text/flate.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/text_conversion.h"
#include "support/python_reference.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"

namespace {

using fixture::readFileBytes;
using fixture::TemporaryDirectory;
using fixture::writeFileBytes;

std::string encoded(const std::string& data)
{
    CuULong length = static_cast<CuULong>(data.size());
    Util::SharedArray<char> bytes = CuFlateEncode(data.data(), &length);
    return std::string(bytes.Get(), length);
}

std::string decoded(const std::string& stream)
{
    CuULong length = static_cast<CuULong>(stream.size());
    Util::SharedArray<char> bytes = CuFlateDecode(stream.data(), &length);
    return std::string(bytes.Get(), length);
}

// The text of the exception, with *length checked to be unchanged.
std::wstring decodeFailure(const std::string& stream)
{
    CuULong length = static_cast<CuULong>(stream.size());
    try {
        CuFlateDecode(stream.data(), &length);
    } catch (const Util::BaseException& e) {
        EXPECT_EQ(length, stream.size());
        return e.what();
    }
    return L"no exception";
}

std::string randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// Text-like data that compresses a few times over.
std::string words(std::size_t n)
{
    static const char* const kWords[]
        = { "media ", "cache ", "pixloc ", "generator ", "server\n", "image ", "zlib " };
    std::mt19937 random(7);
    std::string text;
    while (text.size() < n)
        text += kWords[random() % 7];
    text.resize(n);
    return text;
}

} // namespace

TEST(Flate, RoundTrips)
{
    struct Row {
        const char* name;
        std::string data;
    };
    const Row rows[] = {
        { "empty", "" },
        { "one byte", "x" },
        { "text", words(100000) },
        { "incompressible", randomBytes(300000, 1) },
        { "incompressible, small", randomBytes(5, 2) },
        { "text of a stream past the first room", words(1 << 20) },
        // More than 1000 times its stream: the room doubles many times over.
        { "zeros", std::string(4 << 20, '\0') },
        // Exactly the first room of 64 KiB and exactly twice it: the room is full when
        // the stream ends; and one byte more.
        { "first room", std::string(65536, 'b') },
        { "twice the first room", std::string(2 * 65536, 'a') },
        { "first room and a byte", std::string(65537, 'c') },
    };
    for (const Row& row : rows) {
        std::string stream = encoded(row.data);
        EXPECT_EQ(decoded(stream), row.data) << row.name;
        // zlib's framing: CMF 0x78 and a check that makes the first two bytes a multiple of 31.
        ASSERT_GE(stream.size(), 6u) << row.name;
        EXPECT_EQ(static_cast<unsigned char>(stream[0]), 0x78) << row.name;
        EXPECT_EQ(
            (static_cast<unsigned char>(stream[0]) * 256 + static_cast<unsigned char>(stream[1])) % 31, 0)
            << row.name;
    }
    EXPECT_GT(rows[6].data.size() / encoded(rows[6].data).size(), 1000u);

    // Incompressible data of every small size fits the output buffer.
    for (std::size_t n = 0; n < 300; ++n) {
        std::string data = randomBytes(n, static_cast<unsigned>(n));
        EXPECT_EQ(decoded(encoded(data)), data) << n;
    }
}

TEST(Flate, StreamsOfPythonAndOursMeet)
{
    TemporaryDirectory dir;
    const std::string original = words(300000) + randomBytes(20000, 3);
    writeFileBytes(dir.path() + "/original", original);
    writeFileBytes(dir.path() + "/ours", encoded(original));

    std::string answer = fixture::runPython("import zlib\nd = '" + dir.path() + R"('
original = open(d + '/original', 'rb').read()
for level in (0, 1, 6, 9):
    open(d + f'/python{level}', 'wb').write(zlib.compress(original, level))
print('ours', zlib.decompress(open(d + '/ours', 'rb').read()) == original)
)");
    EXPECT_EQ(answer, "ours True\n");
    for (int level : { 0, 1, 6, 9 })
        EXPECT_EQ(decoded(readFileBytes(dir.path() + "/python" + std::to_string(level))), original) << level;
}

TEST(Flate, DecodeFailures)
{
    std::string stream = encoded(words(200000));
    std::string tiny = encoded("abc");
    std::string needsDictionary = fixture::runPython(R"(import sys, zlib
c = zlib.compressobj(zdict=b'media cache pixloc')
sys.stdout.buffer.write(c.compress(b'media cache pixloc media') + c.flush())
)");
    struct Row {
        const char* name;
        std::string stream;
        const wchar_t* text;
    };
    const Row rows[] = {
        { "not a zlib stream", "this is not a zlib stream",
            L"CuFlateDecode: inflate failed (-3) in Stream::FlateDecode" },
        { "cut in half", stream.substr(0, stream.size() / 2),
            L"CuFlateDecode: inflate failed (-5) in Stream::FlateDecode" },
        { "trailer missing", tiny.substr(0, tiny.size() - 4),
            L"CuFlateDecode: inflate failed (-5) in Stream::FlateDecode" },
        { "header only", tiny.substr(0, 2), L"CuFlateDecode: inflate failed (-5) in Stream::FlateDecode" },
        { "empty", "", L"CuFlateDecode: inflate failed (-5) in Stream::FlateDecode" },
        { "corrupt check", tiny.substr(0, tiny.size() - 1) + "\x01",
            L"CuFlateDecode: inflate failed (-3) in Stream::FlateDecode" },
        { "preset dictionary", needsDictionary, L"CuFlateDecode: inflate failed (2) in Stream::FlateDecode" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(decodeFailure(row.stream), row.text) << row.name;

    // What follows the end of the stream is not read.
    EXPECT_EQ(decoded(tiny + "trailing bytes"), "abc");
}

TEST(Flate, SharedArrayOwners)
{
    Util::SharedArray<char> first = Util::SharedArray<char>(Util::CuOwned<char>(CuStrDup("abc")));
    {
        Util::SharedArray<char> copy = first;
        EXPECT_EQ(copy.Get(), first.Get());
        Util::SharedArray<char> other(Util::CuOwned<char>(CuStrDup("x")));
        other = copy; // releases "x" (the sanitizer build sees leaks and double frees)
        EXPECT_STREQ(other.Get(), "abc");
        other = other;
        other = first;
    }
    EXPECT_STREQ(first.Get(), "abc");
    Util::SharedArray<char> empty;
    EXPECT_EQ(empty.Get(), nullptr);
    empty = first;
    first = Util::SharedArray<char>();
    EXPECT_STREQ(empty.Get(), "abc");
}
