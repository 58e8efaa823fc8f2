// Base64 of RFC 4648 ("+/" and "=" padding, no line breaks) from bytes into 8-bit or
// wide text, and back from either.
#pragma once

#include <string>

#include "platform/long32.h"

// The characters an encoding of n bytes takes: 4 * ceil(n / 3) for n >= 0. -1 when
// that does not fit a CuLong.
CuLong CuBase64EncodedLength(CuLong n);

// Write exactly CuBase64EncodedLength(n) characters (none for n <= 0) and no
// terminator; out must have the room. They return out.
char* CuBase64Encode(const unsigned char* data, CuLong n, char* out);
wchar_t* CuBase64EncodeC16(const unsigned char* data, CuLong n, wchar_t* out);
// Replaces out's content by the encoding.
void CuBase64EncodeWString(const unsigned char* data, CuLong n, std::wstring& out);

// Decode a terminated text into out, whose capacity in bytes *len gives; on success
// *len is the count written. The text ends at its terminator or its first "=", and
// line feed, carriage return, space and tab are skipped anywhere.
// 0 success; -1 a character outside the alphabet; -2 out is too small. On failure
// *len is unchanged and the bytes decoded so far stay in out; nothing is ever written
// past the capacity.
short CuBase64Decode(const char* text, unsigned char* out, CuLong* len);
short CuBase64DecodeC16(const wchar_t* text, unsigned char* out, CuLong* len);
