// 8-bit characters through the buffer, one byte each.
#include "io/stream_buffer8.h"

#include <cstring>

#include "core/exceptions.h"
#include "io/internal/line_ends.h"

namespace Util {

namespace {

    // The byte 0xFF ends 8-bit text as NUL does: the line readers stop at it, and ReadAll consumes
    // it and stops.
    const CuLong kEndByte = 0xFF;

    // NUL, the byte 0xFF and the end of the stream end a line's text.
    struct EndsByteText {
        // NUL is 0 and the end of the stream is -1, so c <= 0 takes both.
        bool operator()(CuLong c) const { return c <= 0 || c == kEndByte; }
    };

} // namespace

StreamBuffer8::StreamBuffer8(Stream& stream, CuLong size)
    : StreamBufferBase(stream, size, true)
{
    // Other stream types are refused here, so every later read and write can treat one byte as one
    // character.
    if (stream.type != TypeAscii && stream.type != TypeBinary)
        throw BaseException(L"StreamBuffer8 only works with Ascii and Binary streams");
}

StreamBuffer8::~StreamBuffer8() = default;

void StreamBuffer8::WriteChar(char c) { writeByte(static_cast<unsigned char>(c)); }

void StreamBuffer8::Write(const char* text)
{
    if (text != nullptr)
        writeWithLineEnds(*this, text, std::strlen(text), stream->crlf != 0);
}

void StreamBuffer8::Write(const char* text, CuLong n)
{
    if (text != nullptr && n > 0)
        writeWithLineEnds(*this, text, static_cast<std::size_t>(n), stream->crlf != 0);
}

void StreamBuffer8::WriteLine(const char* text, const char* terminator)
{
    Write(text);
    // A given terminator replaces the line end entirely; an empty one leaves the line
    // unterminated.
    if (terminator != nullptr) {
        Write(terminator);
        return;
    }
    if (stream->crlf)
        WriteChar('\r');
    WriteChar('\n');
}

CuLong StreamBuffer8::ReadChar()
{
    CuLong c;
    // A character pushed back by the line reader comes before any buffered byte; lastChar records
    // whichever is returned, so it can be pushed back again.
    if (pushback != -1) {
        c = pushback;
        pushback = -1;
    } else {
        c = readByte();
    }
    lastChar = c;
    return c;
}

CuLong StreamBuffer8::takePlainRun(char* out, CuLong room)
{
    // A pushed-back character must be read first, so no run is taken while one waits. The loop
    // only drains the current read-ahead and never refills, leaving NUL, 0xFF, CR, LF and an empty
    // buffer to ReadChar.
    if (pushback != -1)
        return 0;
    EndsByteText endsText;
    char* stored = out;
    char* storedEnd = out + room;
    while (stored != storedEnd && readPos != readEnd && !endsText(*readPos) && *readPos != '\r'
        && *readPos != '\n')
        *stored++ = static_cast<char>(*readPos++);
    if (stored != out)
        lastChar = static_cast<unsigned char>(stored[-1]);
    return static_cast<CuLong>(stored - out);
}

CuLong StreamBuffer8::ReadLine(char* line, CuLong n, const char* terminator)
{
    return readLineInto(*this, line, n, terminator, EndsByteText(), nullptr);
}

CuLong StreamBuffer8::ReadLine(std::string& line, const char* terminator)
{
    return readLineInPieces(*this, line, terminator, EndsByteText());
}

void StreamBuffer8::ReadAll(std::string& text)
{
    if (pushback != -1) {
        CuLong first = pushback;
        pushback = -1;
        // A pushed-back 0xFF ends the text at once, as one in the read-ahead does.
        if (first == kEndByte)
            return;
        text.push_back(static_cast<char>(first));
    }
    // Whole runs of the read-ahead at a time, up to the first 0xFF.
    for (;;) {
        // A refill of 0 bytes is the end of the stream.
        if (readPos == readEnd && refill() == 0)
            return;
        std::size_t available = static_cast<std::size_t>(readEnd - readPos);
        const void* end = std::memchr(readPos, kEndByte, available);
        std::size_t run = end == nullptr ? available : static_cast<const unsigned char*>(end) - readPos;
        text.append(reinterpret_cast<const char*>(readPos), run);
        readPos += run;
        // The 0xFF is consumed but not appended, so the next read starts after it: a read-ahead of
        // 'a' 'b' 0xFF 'c' appends "ab" and leaves 'c'.
        if (end != nullptr) {
            ++readPos;
            return;
        }
    }
}

} // namespace Util
