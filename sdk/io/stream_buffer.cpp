// Wide characters through the buffer: encoding and decoding by stream type, lines and
// formatted output.
#include "io/stream_buffer.h"

#include <bit>
#include <cstdint>
#include <cstring>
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

    // True when none of the eight bytes is NUL, CR or LF, nor above 0x7F when
    // highEnds: a whole word of them goes over at once.
    bool isPlainWord(const unsigned char* bytes, bool highEnds)
    {
        const std::uint64_t kOnes = 0x0101010101010101u;
        const std::uint64_t kHighBits = 0x8080808080808080u;
        auto hasZero = [&](std::uint64_t v) { return (v - kOnes) & ~v & kHighBits; };
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        std::uint64_t ends = hasZero(word) | hasZero(word ^ (kOnes * '\r')) | hasZero(word ^ (kOnes * '\n'));
        if (highEnds)
            ends |= word & kHighBits;
        return ends == 0;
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
// so that the next read starts after the broken sequence. Every byte that cannot lead
// (0xFF included) is malformed, never an end: the text after it would otherwise run on
// as if the byte had not been there.
CuLong StreamBuffer::decodeUTF8()
{
    CuLong lead = readByte();
    if (lead < 0)
        return -1;
    if (lead < 0x80)
        return lead;
    int length = CuUTF8FormLength(static_cast<unsigned char>(lead));
    if (length == 0)
        throw BaseException(kInvalidUTF8);
    unsigned char sequence[3] = { static_cast<unsigned char>(lead), 0, 0 };
    for (int i = 1; i < length; ++i) {
        CuLong byte = readByte();
        sequence[i] = static_cast<unsigned char>(byte < 0 ? 0xFF : byte);
    }
    wchar_t c = CuUTF8ToWide(sequence, length);
    if (c == kUTF8NoCharacter)
        throw BaseException(kInvalidUTF8);
    return c;
}

// Runs of the characters that a line reader without a terminator only stores (anything
// but NUL, CR and LF), decoded straight from the read-ahead. It stops, leaving the rest
// to ReadChar, at such a character, at a byte it does not take as the start of a whole
// well-formed character within the read-ahead, and when a character was pushed back,
// which must come first. Only UTF-8 and Ascii have a run; others give none.
CuLong StreamBuffer::takePlainRun(wchar_t* out, CuLong room)
{
    bool ascii = stream->type == TypeAscii;
    if (pushback != -1 || !(ascii || stream->type == TypeUTF8 || stream->type == TypeUTF8BOM))
        return 0;
    wchar_t* stored = out;
    wchar_t* storedEnd = out + room;
    while (stored != storedEnd && readPos != readEnd) {
        if (storedEnd - stored >= 8 && readEnd - readPos >= 8 && isPlainWord(readPos, !ascii)) {
            for (int i = 0; i < 8; ++i)
                stored[i] = readPos[i];
            stored += 8;
            readPos += 8;
            continue;
        }
        unsigned char lead = *readPos;
        if (lead == 0 || lead == '\r' || lead == '\n')
            break;
        if (ascii || lead < 0x80) {
            *stored++ = lead;
            ++readPos;
            continue;
        }
        int length = CuUTF8FormLength(lead);
        if (length == 0 || readEnd - readPos < length)
            break;
        wchar_t c = CuUTF8ToWide(readPos, length);
        if (c == kUTF8NoCharacter)
            break;
        *stored++ = c;
        readPos += length;
    }
    if (stored != out)
        lastChar = stored[-1];
    return static_cast<CuLong>(stored - out);
}

// The bytes of a UTF-8 stream that decode are taken as they are: a well-formed
// character encodes back to exactly its bytes. Ascii takes only its bytes below 0x80,
// the others need two bytes each.
CuLong StreamBuffer::takePlainRunUTF8(Blob& line, CuULong& used, CuLong room)
{
    bool ascii = stream->type == TypeAscii;
    if (pushback != -1 || !(ascii || stream->type == TypeUTF8 || stream->type == TypeUTF8BOM))
        return 0;
    const unsigned char* start = readPos;
    const unsigned char* at = readPos;
    const unsigned char* last = nullptr;
    CuLong taken = 0;
    while (taken != room && at != readEnd) {
        if (room - taken >= 8 && readEnd - at >= 8 && isPlainWord(at, true)) {
            last = at + 7;
            at += 8;
            taken += 8;
            continue;
        }
        unsigned char lead = *at;
        if (lead == 0 || lead == '\r' || lead == '\n')
            break;
        int length = lead < 0x80 ? 1 : ascii ? 0 : CuUTF8FormLength(lead);
        if (length == 0 || readEnd - at < length
            || (length > 1 && CuUTF8ToWide(at, length) == kUTF8NoCharacter))
            break;
        last = at;
        at += length;
        ++taken;
    }
    std::size_t bytes = static_cast<std::size_t>(at - start);
    if (bytes == 0)
        return 0;
    line.SetLength(used + static_cast<CuULong>(bytes));
    std::memcpy(static_cast<unsigned char*>(line.GetPointer()) + used, start, bytes);
    used += static_cast<CuULong>(bytes);
    readPos = const_cast<unsigned char*>(at);
    lastChar = *last < 0x80 ? *last : CuUTF8ToWide(last, CuUTF8FormLength(*last));
    return taken;
}

// The pieces of the wide reader are counted here too: a NUL or the end of the stream
// at the start of a piece ends the line, one inside a piece only drops out.
CuLong StreamBuffer::ReadLineUTF8(Blob& line, CuULong& characters)
{
    const CuLong kPieceRoom = kLinePieceUnits - 1;
    CuULong used = 0;
    CuULong count = 0;
    CuLong inPiece = 0;
    CuLong result = 1;
    for (;;) {
        if (inPiece == kPieceRoom)
            inPiece = 0;
        CuLong run = takePlainRunUTF8(line, used, kPieceRoom - inPiece);
        inPiece += run;
        count += static_cast<CuULong>(run);
        if (inPiece == kPieceRoom)
            continue;
        CuLong c = ReadChar();
        if (c <= 0) {
            if (inPiece == 0) {
                result = count == 0 ? 0 : 1;
                break;
            }
            inPiece = 0;
            continue;
        }
        if (c == '\r') {
            CuLong next = ReadChar();
            if (next > 0 && next != '\n')
                pushback = lastChar;
            break;
        }
        if (c == '\n')
            break;
        line.SetLength(used + 3);
        used += static_cast<CuULong>(
            CuWideToUTF8(static_cast<unsigned char*>(line.GetPointer()) + used, static_cast<wchar_t>(c)));
        ++inPiece;
        ++count;
    }
    line.SetLength(used);
    characters = count;
    return result;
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
    return readLineInto(*this, line, n, terminator, EndsWideText(), nullptr);
}

CuLong StreamBuffer::ReadLine(std::wstring& line, const wchar_t* terminator)
{
    return readLineInPieces(*this, line, terminator, EndsWideText());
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
