// Buffered reading and writing of 8-bit characters, one byte each, over an Ascii or a
// Binary stream.
#pragma once

#include <string>

#include "io/stream_buffer_base.h"
#include "platform/long32.h"

namespace Util {

// The pushed-back byte is part of the data: raw and integer reads deliver it first.
// Destroying the buffer drops unflushed output.
class StreamBuffer8 : public StreamBufferBase {
public:
    // size 0 means 16384 bytes. Throws unless the stream is Ascii or Binary.
    StreamBuffer8(Stream& stream, CuLong size);
    ~StreamBuffer8();

    void WriteChar(char c);
    // Text up to its NUL, or exactly n bytes, with the CR-LF rule of the stream.
    void Write(const char* text);
    void Write(const char* text, CuLong n);
    // The text, then the terminator; a NULL terminator ends the line with LF (CR LF
    // when the stream's crlf flag is set).
    void WriteLine(const char* text, const char* terminator);

    // The next byte, 0 to 255, or -1 at the end of the stream.
    CuLong ReadChar();
    // As the wide buffer's lines, where the bytes 0x00 and 0xFF also end the text.
    CuLong ReadLine(char* line, CuLong n, const char* terminator);
    CuLong ReadLine(std::string& line, const char* terminator);
    // Appends the bytes up to the end of the stream or a byte 0xFF, which is consumed.
    void ReadAll(std::string& text);

private:
    template <class Buffer, class Char, class EndsText>
    friend CuLong readLineInto(
        Buffer& in, Char* line, CuLong n, const Char* terminator, EndsText endsText, CuLong* storedCount);

    // The line reader's fast step: stores up to room bytes of the read-ahead that it
    // would only store, up to a NUL, 0xFF, CR or LF; the count stored.
    CuLong takePlainRun(char* out, CuLong room);
};

} // namespace Util
