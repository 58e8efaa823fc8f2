// Every stream type's encoding and decoding of the whole BMP, byte for byte against
// python3's codecs, and the rules where this reader and writer differ from them.
#include "io/stream_buffer.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "support/python_reference.h"
#include "support/streams.h"

namespace {

using fixture::FileLikeStream;
using fixture::thrownText;

struct Codec {
    CuLong type;
    const char* name;
    // The python expression that encodes the str s.
    const char* encode;
};

// Binary writes UTF-16 in the machine's own byte order, which the python expression reproduces
// through sys.byteorder.
const Codec kCodecs[] = {
    { Util::TypeUTF8, "UTF8", "s.encode('utf-8', 'surrogatepass')" },
    { Util::TypeUTF8BOM, "UTF8BOM", "s.encode('utf-8', 'surrogatepass')" },
    { Util::TypeUTF16BE, "UTF16BE", "s.encode('utf-16-be', 'surrogatepass')" },
    { Util::TypeUTF16LE, "UTF16LE", "s.encode('utf-16-le', 'surrogatepass')" },
    { Util::TypeBinary, "Binary",
        "s.encode('utf-16-le' if sys.byteorder == 'little' else 'utf-16-be', 'surrogatepass')" },
};

// Builds all 65536 code units U+0000 to U+FFFF in order, lone surrogates included.
std::wstring wholeBMP()
{
    std::wstring text;
    for (wchar_t c = 0; c <= 0xFFFF; ++c)
        text.push_back(c);
    return text;
}

// python builds s from the given expression, then writes the encoded bytes raw to standard output,
// which runPython returns.
std::string pythonEncoding(const char* expression, const std::string& characters)
{
    return fixture::runPython(
        "import sys\ns = " + characters + "\nsys.stdout.buffer.write(" + expression + ")\n");
}

// Returns the bytes the sink received once Flush has emptied the buffer.
std::string encoded(CuLong type, const std::wstring& text, CuLong bufferSize = 0)
{
    FileLikeStream sink(type);
    Util::StreamBuffer out(sink, bufferSize);
    out.Write(text.data(), static_cast<CuLong>(text.size()));
    out.Flush();
    return sink.bytes;
}

// Reads characters one at a time until -1 marks the end.
std::wstring decoded(FileLikeStream& source, CuLong bufferSize)
{
    Util::StreamBuffer in(source, bufferSize);
    std::wstring text;
    for (CuLong c = in.ReadChar(); c != -1; c = in.ReadChar())
        text.push_back(static_cast<wchar_t>(c));
    return text;
}

} // namespace

TEST(StreamBufferCodec, WritesTheWholeBMPAsPythonEncodesIt)
{
    // surrogatepass in the encode expressions lets python encode the lone surrogates that this
    // text contains.
    const std::string bmp = "''.join(map(chr, range(0x10000)))";
    std::wstring text = wholeBMP();
    for (const Codec& codec : kCodecs) {
        SCOPED_TRACE(codec.name);
        std::string expected = pythonEncoding(codec.encode, bmp);
        // An empty result means python produced nothing, and comparing against it would prove
        // nothing.
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(encoded(codec.type, text) == expected);
        // A buffer of a few bytes splits sequences over many flushes.
        EXPECT_TRUE(encoded(codec.type, text, 5) == expected);
    }
}

TEST(StreamBufferCodec, ReadsTheWholeBMPAsPythonEncodesIt)
{
    // UTF-8 refuses the surrogates and U+FFFF, the decoder's failure value; the rules
    // are checked by hand below.
    std::wstring utf8Text = wholeBMP();
    // U+FFFF is erased first, at index 0xFFFF. Erasing the 0x800 surrogates first would shrink the
    // string to 0xF800 units and put index 0xFFFF out of range.
    utf8Text.erase(0xFFFF);
    utf8Text.erase(0xD800, 0x800);
    const std::string utf8Characters
        = "''.join(map(chr, [c for c in range(0xFFFF) if not 0xD800 <= c <= 0xDFFF]))";
    const std::string bmp = "''.join(map(chr, range(0x10000)))";

    struct Reading {
        CuLong bufferSize;
        CuLong maxPerRead;
    };
    // A 7-unit buffer splits sequences across refills, and one byte per read makes every multibyte
    // sequence span several reads.
    const Reading kReadings[] = { { 0, INT32_MAX }, { 7, INT32_MAX }, { 16384, 1 } };

    for (const Codec& codec : kCodecs) {
        SCOPED_TRACE(codec.name);
        bool utf8 = codec.type == Util::TypeUTF8 || codec.type == Util::TypeUTF8BOM;
        std::string bytes = pythonEncoding(codec.encode, utf8 ? utf8Characters : bmp);
        const std::wstring& expected = utf8 ? utf8Text : wholeBMP();
        for (const Reading& reading : kReadings) {
            SCOPED_TRACE(reading.bufferSize);
            FileLikeStream source(codec.type, bytes);
            source.maxPerRead = reading.maxPerRead;
            EXPECT_TRUE(decoded(source, reading.bufferSize) == expected);
        }
    }
}

// Every byte 0 to 255 is written as its Latin-1 value.
TEST(StreamBufferCodec, AsciiIsLatin1ForEveryByteAndKeepsTheLowByteAbove)
{
    std::wstring low;
    for (wchar_t c = 0; c <= 0xFF; ++c)
        low.push_back(c);
    std::string latin1 = pythonEncoding("s.encode('latin-1')", "''.join(map(chr, range(256)))");
    EXPECT_TRUE(encoded(Util::TypeAscii, low) == latin1);

    // Every byte reads back as python decodes it, 0xFF (a Latin-1 small y with
    // diaeresis) included: it is a character, not the end.
    FileLikeStream source(Util::TypeAscii, latin1 + latin1);
    EXPECT_TRUE(decoded(source, 0) == low + low);

    // Characters above 0xFF keep only their low byte: U+0141 gives 0x41 and U+20AC gives 0xAC.
    EXPECT_EQ(encoded(Util::TypeAscii, L"\u0141\u20AC"), "\x41\xAC");
}

TEST(StreamBufferCodec, CharactersAboveTheBMPBecomeTheReplacementCharacter)
{
    // U+1F600 and U+1000A each become one U+FFFD, which is EF BF BD in UTF-8 and FFFD in UTF-16,
    // with Binary using native byte order.
    const std::wstring beyond = { L'a', static_cast<wchar_t>(0x1F600), static_cast<wchar_t>(0x1000A), L'b' };
    const std::string unit = std::endian::native == std::endian::little ? "\xFD\xFF" : "\xFF\xFD";
    struct Row {
        CuLong type;
        std::string bytes;
    };
    const Row kRows[] = {
        { Util::TypeUTF8,
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b" },
        { Util::TypeUTF16BE, std::string("\0a\xFF\xFD\xFF\xFD\0b", 8) },
        { Util::TypeUTF16LE,
            std::string("a\0\xFD\xFF\xFD\xFF"
                        "b\0",
                8) },
        { Util::TypeBinary, encoded(Util::TypeBinary, L"a") + unit + unit + encoded(Util::TypeBinary, L"b") },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(encoded(row.type, beyond), row.bytes);
    }
}

// Hostile bytes in a UTF-8 stream: every form that would carry a character it does not
// show is malformed, never a character and never the end of the stream.
TEST(StreamBufferCodec, UTF8ReadingRules)
{
    struct Row {
        const char* name;
        std::string bytes;
        // What successive reads give: a character, -1, or -2 for the exception.
        std::vector<CuLong> reads;
    };
    // -2 stands for an exception, and no read returns it as a character.
    const CuLong kThrows = -2;
    // Worked rows: C2 80, E0 A0 80, ED 9F BF and EE 80 80 are the shortest forms of U+0080,
    // U+0800, U+D7FF and U+E000. A malformed E2 28 AC throws once and consumes all three bytes. A
    // four-byte form throws once per byte.
    const Row kRows[] = {
        { "three-byte form", "\xE2\x82\xAC", { 0x20AC, -1 } },
        { "the shortest forms at the edges", "\xC2\x80\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80",
            { 0x80, 0x800, 0xD7FF, 0xE000, -1 } },
        { "an overlong LF is no line end",
            "k\xC0\x8A"
            "e",
            { 'k', kThrows, 'e', -1 } },
        { "an overlong NUL", std::string("\xC0\x80", 2), { kThrows, -1 } },
        { "an overlong three-byte form", "\xE0\x80\xAF", { kThrows, -1 } },
        { "an overlong U+07FF", "\xE0\x9F\xBF", { kThrows, -1 } },
        { "surrogates", "\xED\xA0\x80\xED\xBF\xBF", { kThrows, kThrows, -1 } },
        { "a broken sequence stays consumed",
            "\xE2\x28\xAC"
            "z",
            { kThrows, 'z', -1 } },
        { "a continuation byte cannot lead",
            "\x80"
            "z",
            { kThrows, 'z', -1 } },
        { "no four-byte forms", "\xF0\x9F\x98\x80", { kThrows, kThrows, kThrows, kThrows, -1 } },
        { "U+FFFF cannot be read",
            "\xEF\xBF\xBF"
            "z",
            { kThrows, 'z', -1 } },
        { "a sequence cut by the end", "\xE2\x82", { kThrows, -1 } },
        { "0xFF is malformed, not the end",
            "/a\xFF"
            "b",
            { '/', 'a', kThrows, 'b', -1 } },
        { "0xFE likewise", "\xFE", { kThrows, -1 } },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        FileLikeStream source(Util::TypeUTF8, row.bytes);
        Util::StreamBuffer in(source, 0);
        for (CuLong expected : row.reads) {
            // got starts at -2, so a read that throws cannot be mistaken for a character or for
            // the end.
            CuLong got = kThrows;
            std::wstring message = thrownText([&] { got = in.ReadChar(); });
            if (expected == kThrows)
                EXPECT_EQ(message, L"Invalid UTF8 multibyte char found");
            else
                EXPECT_EQ(got, expected);
        }
    }
}

TEST(StreamBufferCodec, SixteenBitTypesDropALoneTrailingByte)
{
    // Three bytes make one full 16-bit unit plus one lone trailing byte.
    const std::string threeBytes("\x00\x41\x42", 3);
    for (CuLong type : { Util::TypeUTF16BE, Util::TypeUTF16LE, Util::TypeBinary }) {
        SCOPED_TRACE(type);
        FileLikeStream source(type, threeBytes);
        Util::StreamBuffer in(source, 0);
        EXPECT_NE(in.ReadChar(), -1);
        EXPECT_EQ(in.ReadChar(), -1);
        EXPECT_EQ(in.lastChar, -1);
    }
    FileLikeStream big(Util::TypeUTF16BE, threeBytes);
    Util::StreamBuffer in(big, 0);
    // Big-endian reads 00 41 as U+0041.
    EXPECT_EQ(in.ReadChar(), 0x41);
}

TEST(StreamBufferCodec, TypesWithoutAnEncodingRefuseCharactersButNotBytes)
{
    // The type 8 has no encoding, just like TypeDefault and TypeDetect.
    for (CuLong type : { CuLong(Util::TypeDefault), CuLong(Util::TypeDetect), CuLong(8) }) {
        SCOPED_TRACE(type);
        FileLikeStream stream(type, "xyz");
        Util::StreamBuffer buffer(stream, 0);
        std::wstring number = std::to_wstring(type);
        // Writing and reading a character throw different messages, and each message names the
        // type number.
        EXPECT_EQ(thrownText([&] { buffer.WriteChar(L'a'); }), L"Unknown Stream Type " + number);
        EXPECT_EQ(thrownText([&] { buffer.ReadChar(); }), L"Invalid Stream Type " + number);
        // A pushed-back character comes back before the type is looked at.
        buffer.pushback = L'q';
        EXPECT_EQ(buffer.ReadChar(), L'q');

        char bytes[3];
        // Raw reads and writes never consult the encoding, so they work for these types.
        EXPECT_EQ(buffer.Read(bytes, 3), 3);
        EXPECT_EQ(std::string(bytes, 3), "xyz");
        buffer.WriteBinary("ab", 2);
        buffer.Flush();
        // The written bytes land after the "xyz" already in the stream.
        EXPECT_EQ(stream.bytes, "xyzab");
    }
}
