// Buffered reading and writing of wide characters over a stream, encoded by its stream
// type, with lines, formatted output and arrays of binary integers.
#pragma once

#include <cstdarg>
#include <string>

#include "core/blob.h"
#include "io/stream_buffer_base.h"
#include "platform/long32.h"

namespace Util {

// One buffer serves both directions. Destroying it drops unflushed output.
class StreamBuffer : public StreamBufferBase {
public:
    // size 0 means 16384 bytes.
    StreamBuffer(Stream& stream, CuLong size);
    ~StreamBuffer();

    // A character above U+FFFF has no 16-bit or three-byte form: it goes out as U+FFFD.
    // Ascii keeps the low byte.
    void WriteChar(wchar_t c);
    // The next character, or -1 at the end of the stream. A pushed-back character comes
    // first. Ascii is Latin-1: every byte is the character of its value.
    CuLong ReadChar();

    // Text up to its NUL, or exactly n characters, with the CR-LF rule of the stream.
    void Write(const wchar_t* text);
    void Write(const wchar_t* text, CuLong n);
    // The text, then the terminator; a NULL terminator ends the line with LF (CR LF
    // when the stream's crlf flag is set).
    void WriteLine(const wchar_t* text, const wchar_t* terminator);
    // Formatted text cut at 16383 characters; the formatter's result, negative when cut.
    CuLong Print(const wchar_t* fmt, ...);
    // n spaces first.
    CuLong IndentPrint(CuLong n, const wchar_t* fmt, ...);

    // One line into n characters: 1 when a line end (LF, CR or CR LF) or the terminator
    // (NULL or empty for none) ended it, 0 at a NUL, at the end, or when n - 1
    // characters filled the line.
    CuLong ReadLine(wchar_t* line, CuLong n, const wchar_t* terminator);
    // One line of any length: 1 when a line was read, 0 when none was left.
    CuLong ReadLine(std::wstring& line, const wchar_t* terminator);
    // The line that ReadLine(line, NULL) gives, with the same line ends, the same NULs
    // dropped or ending it and the same result, as UTF-8 bytes: line's length is set to
    // their count, and characters to the count of characters. UTF-8 and Ascii streams
    // copy whole runs straight from the read-ahead; malformed UTF-8 throws as ReadChar
    // does. line grows by doubling and is never shrunk, so one blob serves many lines.
    CuLong ReadLineUTF8(Blob& line, CuULong& characters);
    // Appends every character up to the end of the stream.
    void ReadAll(std::wstring& text);

    // Arrays of integers: LE little-endian, HE host order. Without a prefix, the byte
    // order follows the buffer's bigEndian setting: little-endian while it is 0.
    // The caller's array is never changed; the result is n.
    CuLong WriteLEUInt16(const unsigned short* items, CuLong n);
    CuLong WriteLEInt16(const short* items, CuLong n);
    CuLong WriteHEUInt16(const unsigned short* items, CuLong n);
    CuLong WriteHEInt16(const short* items, CuLong n);
    CuLong WriteUInt16(const unsigned short* items, CuLong n);
    CuLong WriteInt16(const short* items, CuLong n);
    CuLong WriteLEUInt32(const CuULong* items, CuLong n);
    CuLong WriteLEInt32(const CuLong* items, CuLong n);
    CuLong WriteHEUInt32(const CuULong* items, CuLong n);
    CuLong WriteHEInt32(const CuLong* items, CuLong n);
    CuLong WriteUInt32(const CuULong* items, CuLong n);
    CuLong WriteInt32(const CuLong* items, CuLong n);

private:
    template <class Buffer, class Char, class EndsText>
    friend CuLong readLineInto(
        Buffer& in, Char* line, CuLong n, const Char* terminator, EndsText endsText, CuLong* storedCount);

    void writeText(const wchar_t* text, std::size_t n);
    CuLong decodeUTF8();
    // The line reader's fast step: stores up to room characters that it would only
    // store, straight from the read-ahead (see the .cpp); the count stored.
    CuLong takePlainRun(wchar_t* out, CuLong room);
    // The same run kept as its UTF-8 bytes, appended to line at used: the characters
    // taken, up to room.
    CuLong takePlainRunUTF8(Blob& line, CuULong& used, CuLong room);
    CuLong writeSwapInt16(const void* items, CuLong n, bool reverse);
    CuLong writeSwapInt32(const void* items, CuLong n, bool reverse);
    CuLong writeItems(const void* items, CuLong n, CuLong itemSize, bool reverse);
};

// Formats into a scratch of 16384 characters and writes the text with the CR-LF rule.
int VPrintf(StreamBuffer& out, const wchar_t* fmt, va_list args);
int Printf(StreamBuffer& out, const wchar_t* fmt, ...);

} // namespace Util
