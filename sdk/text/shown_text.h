// How text from outside (a word typed, a file's name, a server's reply) is shown where a
// person reads it: one rule for what appears as it is, so that a report stays one line
// and nothing in it reaches the terminal as a command.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// Whether c appears as it is. The C0 and C1 controls, U+007F, the line and paragraph
// separators U+2028 and U+2029 and the bidi controls U+202A to U+202E and U+2066 to
// U+2069 end a line or act on the terminal; the backslash begins the escapes, so that
// an escape shown is always one. Every other character appears as it is.
bool CuShownAsItIs(char32_t c);

// Appends c as it is, or each byte of its UTF-8 form as \xHH (a line feed as \x0A, U+0085
// as \xC2\x85). One above U+FFFF is escaped too: the wide output's encoding stops there.
void CuShownAppend(std::wstring& out, wchar_t c);
// Appends one byte as \xHH.
void CuShownAppendByte(std::wstring& out, unsigned char byte);

// The text as a report shows it: "a\x0Ab" for a, a line feed and b.
std::wstring CuShownText(std::wstring_view text);

// The length of the whole well-formed UTF-8 form at s, of the n bytes there, and its
// character in c; 0 when none begins there. Beyond the library's decoding it takes U+FFFF
// and the four-byte forms of U+10000 to U+10FFFF.
std::size_t CuShownCharacterAt(const unsigned char* s, std::size_t n, char32_t& c);

// Writes the n bytes of UTF-8 text to stream as they are shown: each character as it is
// or as CuShownAppend escapes it, but one above U+FFFF as it is (its bytes go out as they
// came), each byte that is part of no character as \xHH, and a line feed as a line end
// when lineFeedsEnd.
void CuShownWrite(std::FILE* stream, const char* bytes, std::size_t n, bool lineFeedsEnd);

namespace Util {

// Where the data a program prints goes: on a terminal as CuShownWrite shows it, elsewhere
// (a pipe, a file) byte for byte as it came, since scripts read it.
class DataOutput {
public:
    // Asks once whether the stream is a terminal.
    explicit DataOutput(std::FILE* stream);

    // Bytes of one line: a line feed among them is shown as \x0A on a terminal.
    void Write(const char* bytes, std::size_t n);
    // Bytes of lines: their line feeds stay line ends on a terminal too.
    void WriteLines(const char* bytes, std::size_t n);

private:
    std::FILE* stream;
    bool terminal;
};

} // namespace Util
