// The table of the pixel formats the media server knows: layout, alpha counterparts and
// names, looked up by id or by name.
#pragma once

#include <string>

#include "platform/long32.h"

// The id of no format.
const CuLong kPixelFormatNone = -2;

// Masks cover the pixel's bytes, its first byte the most significant of the 64 bits;
// they are kept as two 32-bit words, high word first.
struct CuPixelInfo {
    CuLong id;
    CuLong depth; // bits per channel, or per pixel for the packed formats
    CuLong bytesPerPixel;
    CuLong channels;
    CuLong model; // 1 RGB-like (also palette, HLS, HSV), 2 CMYK, 3 gray, 4 alpha only, 0 none
    CuULong colorMask[2];
    CuULong alphaMask[2];
    CuLong fullFormat; // the full-depth format of the same family
    CuLong alphaOffset; // byte offset of the alpha channel; -1 when none is at a byte
    CuLong withAlpha;
    CuLong withoutAlpha;
    CuLong channelOffsets[8]; // -1 first when the channels have no position
    const wchar_t* names[4]; // ended by NULL
};

// The row of ids 1 to 14; the unknown format's row (id -2) for any other id.
const CuPixelInfo* CuPixelInfoGet(CuLong id);
// The first row with a name equal to name ignoring ASCII case; the unknown format's
// row when none has it, and for NULL or the empty name.
const CuPixelInfo* CuPixelInfoGetByName(const wchar_t* name);
// Replaces *out by the first name of every format that has names, separated.
void CuPixelInfoGetFormatNames(std::wstring* out, const wchar_t* separator);
