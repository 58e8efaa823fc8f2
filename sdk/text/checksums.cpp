// Checksum digits and the cache path of a Pixloc over zlib's crc32 and adler32 (a CRC
// starts from 0, an Adler-32 from 1).
#include "text/checksums.h"

#include <cstdint>
#include <cstring>
#include <zlib.h>

#include "core/formatted_output.h"
#include "core/text_conversion.h"

namespace {

CuULong writeDigits(wchar_t* out, CuULong digits, CuULong value)
{
    for (CuULong i = digits; i > 0; --i) {
        out[i - 1] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    }
    out[digits] = 0;
    return value;
}

} // namespace

CuULong CuCRCHash(wchar_t* out, CuULong digits, const unsigned char* data, CuULong length)
{
    return writeDigits(out, digits, static_cast<CuULong>(crc32(0, data, length)));
}

CuULong CuAdlerHash(wchar_t* out, CuULong digits, const unsigned char* data, CuULong length)
{
    return writeDigits(out, digits, static_cast<CuULong>(adler32(1, data, length)));
}

void CuClientHash(std::wstring& text)
{
    std::string narrow;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(CuStrCpy8(narrow, text.c_str(), 0));
    std::size_t length = std::strlen(narrow.c_str()); // up to the first low byte 0
    wchar_t scratch[64];
    CuSPrintf(scratch, 64, L"%lx%08lx", static_cast<unsigned long>(crc32_z(0, bytes, length)),
        static_cast<unsigned long>(adler32_z(1, bytes, length)));
    text = scratch;
}

void CuPixlocHash(std::wstring& pixloc)
{
    // Written byte by byte: the path's definition fixes the order, not the host.
    std::string bytes;
    bytes.reserve(4 * pixloc.size());
    for (wchar_t c : pixloc) {
        std::uint32_t unit = static_cast<std::uint32_t>(c);
        bytes.push_back(static_cast<char>(unit >> 24));
        bytes.push_back(static_cast<char>(unit >> 16));
        bytes.push_back(static_cast<char>(unit >> 8));
        bytes.push_back(static_cast<char>(unit));
    }
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    wchar_t crc[11];
    wchar_t adler[11];
    writeDigits(crc, 10, static_cast<CuULong>(crc32_z(0, data, bytes.size())));
    writeDigits(adler, 10, static_cast<CuULong>(adler32_z(1, data, bytes.size())));
    CuSPrintf(pixloc, L"/%.3ls/%.3ls/%ls_%ls_0", crc, crc + 3, crc, adler);
}
