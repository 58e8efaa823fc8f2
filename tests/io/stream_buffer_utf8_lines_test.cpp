// Lines read as UTF-8 bytes against the wide line reader on the same bytes: random
// streams of every type, read in random piece sizes, with NULs at the edges of the
// reader's pieces, lone CRs, malformed UTF-8 and long lines.
#include "io/stream_buffer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/blob.h"
#include "core/exceptions.h"
#include "core/text_conversion.h"
#include "support/streams.h"

namespace {

using fixture::FileLikeStream;

// What one call gives: the result and the line as UTF-8 bytes, or the failure's text.
struct Read {
    CuLong result = 0;
    std::string bytes;
    CuULong characters = 0;
    std::wstring failure;
};

bool operator==(const Read& a, const Read& b)
{
    return a.result == b.result && a.bytes == b.bytes && a.characters == b.characters
        && a.failure == b.failure;
}

void PrintTo(const Read& r, std::ostream* os)
{
    *os << "{" << r.result << ", " << r.bytes.size() << " bytes, " << r.characters << " characters, \""
        << std::string(r.failure.begin(), r.failure.end()) << "\"}";
}

// Characters above U+FFFF never come out of a reader, so every one has its three-byte form.
std::string utf8Of(const std::wstring& line)
{
    std::string bytes;
    for (wchar_t c : line) {
        unsigned char form[3];
        bytes.append(reinterpret_cast<char*>(form), CuWideToUTF8(form, c));
    }
    return bytes;
}

Read wideRead(Util::StreamBuffer& in)
{
    Read read;
    try {
        std::wstring line;
        read.result = in.ReadLine(line, nullptr);
        read.bytes = utf8Of(line);
        read.characters = static_cast<CuULong>(line.size());
    } catch (const Util::BaseException& e) {
        read.failure = e.what();
    }
    return read;
}

Read byteRead(Util::StreamBuffer& in, Util::Blob& line)
{
    Read read;
    try {
        read.result = in.ReadLineUTF8(line, read.characters);
        read.bytes.assign(static_cast<const char*>(line.GetPointer()), line.GetLength());
    } catch (const Util::BaseException& e) {
        read.failure = e.what();
        read.characters = 0;
    }
    return read;
}

// Pieces the reader cares about: plain text, multi-byte characters, line ends, NULs,
// malformed bytes, and runs that end exactly where a piece of 1023 characters does.
std::string randomContents(std::mt19937& random, CuLong type)
{
    bool utf16 = type == Util::TypeUTF16BE || type == Util::TypeUTF16LE || type == Util::TypeBinary;
    auto unit = [type](std::string& out, unsigned code) { fixture::appendStreamUnit(out, type, code); };
    const char* const kMalformed[] = { "\x80", "\xC3", "\xC3(", "\xE2\x82", "\xED\xA0\x80", "\xEF\xBF\xBF",
        "\xF0\x9F\x98\x80", "\xFF", "\xC0\xAF" };
    std::string out;
    int pieces = static_cast<int>(random() % 40);
    for (int i = 0; i < pieces; ++i) {
        switch (random() % 10) {
        case 0:
            unit(out, '\n');
            break;
        case 1:
            unit(out, '\r');
            if (random() % 2)
                unit(out, '\n');
            break;
        case 2:
            unit(out, 0);
            break;
        case 3: {
            // A run of 1022 to 1024 characters, then an end of some kind.
            int n = 1022 + static_cast<int>(random() % 3) + (random() % 2 ? 1023 : 0);
            for (int k = 0; k < n; ++k)
                unit(out, k % 7 == 0 ? 0xE9 : 'a' + k % 26);
            const unsigned kEnds[] = { 0, '\n', '\r', 'z' };
            unit(out, kEnds[random() % 4]);
            break;
        }
        case 4:
            if (!utf16 && type != Util::TypeAscii && random() % 3 == 0)
                out += kMalformed[random() % (sizeof kMalformed / sizeof *kMalformed)];
            else
                unit(out, static_cast<unsigned>(random() % 0x10000));
            break;
        case 5:
            unit(out, 0x20AC);
            unit(out, 0x7FF);
            break;
        default: {
            int n = static_cast<int>(random() % 30);
            for (int k = 0; k < n; ++k)
                unit(out, ' ' + static_cast<unsigned>(random() % 95));
        }
        }
    }
    // A lone trailing byte of a two-byte stream type.
    if (utf16 && random() % 4 == 0)
        out.push_back('q');
    return out;
}

} // namespace

TEST(StreamBufferUTF8Lines, EveryLineIsTheWideReadersLineInUTF8)
{
    const CuLong kTypes[] = { Util::TypeBinary, Util::TypeAscii, Util::TypeUTF8, Util::TypeUTF8BOM,
        Util::TypeUTF16BE, Util::TypeUTF16LE };
    const CuLong kPerRead[] = { 1, 3, 8, 1000, INT32_MAX };
    std::mt19937 random(20261216);
    for (int round = 0; round < 400; ++round) {
        CuLong type = kTypes[round % 6];
        std::string contents = randomContents(random, type);
        FileLikeStream wideSource(type, contents);
        FileLikeStream byteSource(type, contents);
        wideSource.maxPerRead = byteSource.maxPerRead = kPerRead[random() % 5];
        CuLong bufferSize = random() % 2 ? 0 : 16 + static_cast<CuLong>(random() % 64);
        Util::StreamBuffer wide(wideSource, bufferSize);
        Util::StreamBuffer bytes(byteSource, bufferSize);
        Util::Blob line(64);
        SCOPED_TRACE(testing::Message() << "round " << round << ", type " << type << ", " << contents.size()
                                        << " bytes, " << wideSource.maxPerRead << " per read");
        // A failure leaves both readers at the same byte, so reading goes on after it.
        for (int call = 0; call < 200; ++call) {
            Read expected = wideRead(wide);
            ASSERT_EQ(byteRead(bytes, line), expected) << "call " << call;
            ASSERT_EQ(bytes.lastChar, wide.lastChar) << "call " << call;
            ASSERT_EQ(bytes.pushback, wide.pushback) << "call " << call;
            if (expected.result == 0 && expected.failure.empty())
                break;
        }
        EXPECT_EQ(byteSource.position, wideSource.position);
    }
}

TEST(StreamBufferUTF8Lines, ALongLineGrowsOneBlobAndTheBlobServesTheNextLine)
{
    std::string longLine(3000000, 'x');
    longLine[1500000] = '\xC3';
    longLine[1500001] = '\xA9';
    FileLikeStream source(Util::TypeUTF8, longLine + "\nshort\r\n");
    Util::StreamBuffer in(source, 0);
    Util::Blob line(1024);
    CuULong characters = 0;
    ASSERT_EQ(in.ReadLineUTF8(line, characters), 1);
    EXPECT_EQ(std::string(static_cast<const char*>(line.GetPointer()), line.GetLength()), longLine);
    EXPECT_EQ(characters, 2999999u);
    ASSERT_EQ(in.ReadLineUTF8(line, characters), 1);
    EXPECT_EQ(std::string(static_cast<const char*>(line.GetPointer()), line.GetLength()), "short");
    EXPECT_EQ(characters, 5u);
    EXPECT_EQ(in.ReadLineUTF8(line, characters), 0);
    EXPECT_EQ(line.GetLength(), 0u);
}
