// What the writers and readers of messages share of the wire format: the header and
// end lines, the parameter lines and the escapes of text values, and how a number is
// read from a text.
#pragma once

#include <cstddef>
#include <string>

#include "platform/long32.h"

namespace Util {

class StreamBuffer;

// The protocol version, the command and the command's version.
constexpr const wchar_t* kHeader = L"QMSG%d.%d %ls %d.%d";
constexpr int kProtocolMajorVersion = 2;
constexpr int kProtocolMinorVersion = 0;
constexpr const wchar_t* kLastLine = L":";

// The reader splits the header line at white space, a parameter line at its first ':'
// and at its '@'s, ends every line at CR or LF, and ends the message at a line ":"
// alone: a command, a name or a file name holding them, or an empty command or name,
// would write another parameter or another message. Writers check them before they
// write anything; each check throws BaseException.
// "Illegal command: %ls": empty, or holding a space, tab, CR, LF, VT or FF.
void CheckMessageCommand(const wchar_t* command);
// "Illegal param name: %ls": empty, or holding ':', '@', CR or LF.
void CheckMessageParamName(const wchar_t* name);
// "Illegal file name: %ls": holding ':', CR or LF.
void CheckMessageFileName(const wchar_t* fileName);
// The header line from kHeader, with the stream's line end.
void WriteMessageHeader(StreamBuffer& out, const wchar_t* command, CuULong major, CuULong minor);
// The line of a text parameter: the name, ":", the value up to its first zero with CR,
// LF and backslash escaped, then a bare LF whatever the stream's line end.
void WriteTextParamLine(StreamBuffer& out, const wchar_t* name, const wchar_t* value);
// The line of a block parameter: the name, "@" and the length, then for a file
// parameter "@" and the file name, with the stream's line end; the raw bytes follow it.
void WriteBlockParamLine(
    StreamBuffer& out, const wchar_t* name, CuLong length, const wchar_t* fileName = nullptr);
// The texts of typed values: "%d", "%u", and "%f" (six digits after the point, whole
// however many digits a large magnitude gives).
std::wstring MessageIntText(CuLong value);
std::wstring MessageUIntText(CuULong value);
std::wstring MessageDoubleText(double value);
// Moves the UTF-8 bytes of a value, line[from] up to line[end], to the start of line
// with their escapes undone: the count of bytes written, and of escapes undone in
// escapes (each one character less). A backslash before anything but "n", "r" or a
// backslash, or standing last, throws MessageException naming the code of the
// character after it.
std::size_t UnescapeMessageUTF8(char* line, std::size_t from, std::size_t end, std::size_t& escapes);
// The integer at the start of the text as wcstol reads it with base 0 (white space, a
// sign, "0x" hexadecimal, a leading 0 octal), clamped to 32 bits; no number gives 0.
CuLong MessageTextToInt(const wchar_t* text);

} // namespace Util
