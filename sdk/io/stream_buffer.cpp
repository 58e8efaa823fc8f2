// Wide characters through the buffer: encoding and decoding by stream type, lines and
// formatted output.
#include "io/stream_buffer.h"

#include <bit>
#include <cstdint>
#include <cwchar>

#include "core/exceptions.h"
#include "core/formatted_output.h"
#include "core/text_conversion.h"
#include "io/internal/line_ends.h"

namespace Util {

namespace {

    const wchar_t* const kInvalidUTF8 = L"Invalid UTF8 multibyte char found";

    // A character's 16-bit unit; one beyond it would lose its high bits and could turn
    // into LF or NUL on the wire.
    std::uint16_t unitOf(wchar_t c)
    {
        std::uint32_t u = static_cast<std::uint32_t>(c);
        return static_cast<std::uint16_t>(u > 0xFFFF ? kReplacementCharacter : u);
    }

    // NUL and the end of the stream end a line's text.
    struct EndsWideText {
        bool operator()(CuLong c) const { return c <= 0; }
    };

} // namespace

StreamBuffer::StreamBuffer(Stream& stream, CuLong size)
    : StreamBufferBase(stream, size, false)
{
}

StreamBuffer::~StreamBuffer() = default;

void StreamBuffer::WriteChar(wchar_t c)
{
    switch (stream->type) {
    case TypeBinary: {
        std::uint16_t unit = unitOf(c);
        WriteBinary(&unit, sizeof unit);
        break;
    }
    case TypeAscii:
        writeByte(static_cast<unsigned char>(c));
        break;
    case TypeUTF8:
    case TypeUTF8BOM: {
        unsigned char bytes[3];
        int length = CuWideToUTF8(bytes, c);
        for (int i = 0; i < length; ++i)
            writeByte(bytes[i]);
        break;
    }
    case TypeUTF16BE: {
        std::uint16_t unit = unitOf(c);
        writeByte(static_cast<unsigned char>(unit >> 8));
        writeByte(static_cast<unsigned char>(unit));
        break;
    }
    case TypeUTF16LE: {
        std::uint16_t unit = unitOf(c);
        writeByte(static_cast<unsigned char>(unit));
        writeByte(static_cast<unsigned char>(unit >> 8));
        break;
    }
    default:
        throw BaseException(L"Unknown Stream Type %d", static_cast<int>(stream->type));
    }
}

CuLong StreamBuffer::ReadChar()
{
    CuLong c;
    if (pushback != -1) {
        c = pushback;
        pushback = -1;
        lastChar = c;
        return c;
    }
    switch (stream->type) {
    case TypeBinary:
    case TypeUTF16BE:
    case TypeUTF16LE: {
        // A lone trailing byte is dropped. Surrogates are not paired: one unit, one character.
        CuLong first = readByte();
        CuLong second = first < 0 ? -1 : readByte();
        if (second < 0) {
            c = -1;
            break;
        }
        bool highFirst = stream->type == TypeUTF16BE
            || (stream->type == TypeBinary && std::endian::native == std::endian::big);
        c = highFirst ? (first << 8 | second) : (second << 8 | first);
        break;
    }
    case TypeAscii:
        c = readByte();
        if (c == 0xFF)
            c = -1;
        break;
    case TypeUTF8:
    case TypeUTF8BOM:
        c = decodeUTF8();
        break;
    default:
        throw BaseException(L"Invalid Stream Type %d", static_cast<int>(stream->type));
    }
    lastChar = c;
    return c;
}

// The announced continuation bytes are all consumed, also when one of them is wrong,
// so that the next read starts after the broken sequence.
CuLong StreamBuffer::decodeUTF8()
{
    CuLong lead = readByte();
    if (lead < 0 || lead == 0xFF)
        return -1;
    if (lead < 0x80)
        return lead;
    CuLong length;
    if (lead >= 0xC0 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else
        throw BaseException(kInvalidUTF8);
    unsigned char sequence[3] = { static_cast<unsigned char>(lead), 0, 0 };
    for (CuLong i = 1; i < length; ++i) {
        CuLong byte = readByte();
        sequence[i] = static_cast<unsigned char>(byte < 0 ? 0xFF : byte);
    }
    wchar_t c = CuUTF8ToWide(sequence, length);
    if (c == kUTF8NoCharacter)
        throw BaseException(kInvalidUTF8);
    return c;
}

void StreamBuffer::writeText(const wchar_t* text, std::size_t n)
{
    writeWithLineEnds(*this, text, n, stream->crlf != 0);
}

void StreamBuffer::Write(const wchar_t* text)
{
    if (text != nullptr)
        writeText(text, std::wcslen(text));
}

void StreamBuffer::Write(const wchar_t* text, CuLong n)
{
    if (text != nullptr && n > 0)
        writeText(text, static_cast<std::size_t>(n));
}

void StreamBuffer::WriteLine(const wchar_t* text, const wchar_t* terminator)
{
    Write(text);
    if (terminator != nullptr) {
        Write(terminator);
        return;
    }
    if (stream->crlf)
        WriteChar(L'\r');
    WriteChar(L'\n');
}

CuLong StreamBuffer::Print(const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    CuLong result = VPrintf(*this, fmt, args);
    va_end(args);
    return result;
}

CuLong StreamBuffer::IndentPrint(CuLong n, const wchar_t* fmt, ...)
{
    for (CuLong i = 0; i < n; ++i)
        WriteChar(L' ');
    va_list args;
    va_start(args, fmt);
    CuLong result = VPrintf(*this, fmt, args);
    va_end(args);
    return result;
}

CuLong StreamBuffer::ReadLine(wchar_t* line, CuLong n, const wchar_t* terminator)
{
    return readLineInto(*this, line, n, terminator, EndsWideText());
}

CuLong StreamBuffer::ReadLine(std::wstring& line, const wchar_t* terminator)
{
    return readLineInPieces(*this, line, terminator);
}

void StreamBuffer::ReadAll(std::wstring& text)
{
    for (CuLong c = ReadChar(); c != -1; c = ReadChar())
        text.push_back(static_cast<wchar_t>(c));
}

int VPrintf(StreamBuffer& out, const wchar_t* fmt, va_list args)
{
    std::wstring text;
    int result = VPrintf(text, fmt, args);
    out.Write(text.c_str());
    return result;
}

int Printf(StreamBuffer& out, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int result = VPrintf(out, fmt, args);
    va_end(args);
    return result;
}

} // namespace Util
