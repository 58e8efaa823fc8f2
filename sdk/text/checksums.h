// Checksum digits of bytes and text (zlib's CRC-32 and Adler-32), and the cache path
// that the media server gives the media of a Pixloc.
#pragma once

#include <string>

#include "platform/long32.h"

// Writes the lowest `digits` decimal digits of the CRC-32 of the bytes into out, most
// significant first with leading zeros, and a terminator after them (out holds
// digits + 1 characters). Returns what the digits left over: the CRC divided by 10 to
// the power digits.
CuULong CuCRCHash(wchar_t* out, CuULong digits, const unsigned char* data, CuULong length);
// The same with the Adler-32.
CuULong CuAdlerHash(wchar_t* out, CuULong digits, const unsigned char* data, CuULong length);

// Replaces text by the CRC-32 of its low bytes (up to the first 0) in hex without leading
// zeros, followed by their Adler-32 in eight hex digits.
void CuClientHash(std::wstring& text);

// Replaces a Pixloc by its cache path, "/ccc/ccc/cccccccccc_aaaaaaaaaa_0": the CRC-32
// (c) and Adler-32 (a) in ten decimal digits each, both of the text's characters as
// UTF-32 big-endian bytes, whatever the host's byte order. The server makes the same
// path from the same bytes.
void CuPixlocHash(std::wstring& pixloc);
