// What the writers and readers of messages share of the wire format: the header and
// end lines, the escapes of text values, and how a number is read from a text.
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

// The value up to its first zero with CR, LF and backslash escaped, then a bare LF
// whatever the stream's line end.
void WriteEscapedMessageText(StreamBuffer& out, const wchar_t* value);
// Undoes the escapes of n characters; a backslash before anything but "n", "r" or a
// backslash, or standing last, throws MessageException.
std::wstring UnescapeMessageText(const wchar_t* text, std::size_t n);
// The integer at the start of the text as wcstol reads it with base 0 (white space, a
// sign, "0x" hexadecimal, a leading 0 octal), clamped to 32 bits; no number gives 0.
CuLong MessageTextToInt(const wchar_t* text);

} // namespace Util
