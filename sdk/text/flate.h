// Whole-buffer compression into a zlib stream (RFC 1950 around RFC 1951 deflate data)
// and expansion of one, each in a single call.
#pragma once

#include "platform/long32.h"
#include "text/shared_array.h"

// Compresses the *length bytes at data at zlib's default level; *length becomes the
// compressed size, which is what the result holds. Throws BaseException when zlib
// fails.
Util::SharedArray<char> CuFlateEncode(const char* data, CuULong* length);

// Expands the zlib stream in the *length bytes at data (what follows the stream's end
// is not read); *length becomes the expanded size, which is what the result holds.
// Throws BaseException, *length unchanged, for a stream that is cut short, corrupt,
// needs a preset dictionary or expands past the largest length.
Util::SharedArray<char> CuFlateDecode(const char* data, CuULong* length);
