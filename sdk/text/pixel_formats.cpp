// The pixel-format table: row i holds id i, row 0 the unknown format.
#include "text/pixel_formats.h"

#include "core/wide_runtime.h"

namespace {

// Shorter name for kPixelFormatNone, used in the table wherever a row has no related format.
const CuLong kNone = kPixelFormatNone;

// clang-format off
const CuPixelInfo sPixelInfo[15] = {
    { kNone, 8, 0, 0, 0, { 0x00000000, 0 }, { 0x00000000, 0 }, kNone, -1, kNone, kNone, { -1 }, { nullptr } },
    { 1, 8, 4, 3, 1, { 0x00FFFFFF, 0 }, { 0x00000000, 0 }, 2, -1, 2, 1, { 1, 2, 3 }, { L"RGB-24", L"RGB", L"24-bit" } },
    { 2, 8, 4, 4, 1, { 0x00FFFFFF, 0 }, { 0xFF000000, 0 }, 2, 0, 2, 1, { 1, 2, 3 }, { L"RGBA-32", L"RGBA", L"32-bit" } },
    { 3, 8, 4, 4, 2, { 0xFFFFFFFF, 0 }, { 0x00000000, 0 }, 4, -1, 4, 3, { 0, 1, 2, 3 }, { L"CMYK-32", L"CMYK" } },
    { 4, 8, 5, 5, 2, { 0xFFFFFFFF, 0 }, { 0x00000000, 0xFF000000 }, 4, 4, 4, 3, { 0, 1, 2, 3 }, { L"CMYKA-40", L"CMYKA" } },
    { 5, 8, 1, 1, 1, { 0xFF000000, 0 }, { 0x00000000, 0 }, 2, -1, kNone, 5, { 0 }, { L"Pal-8", L"Pal" } },
    { 6, 8, 1, 1, 3, { 0xFF000000, 0 }, { 0x00000000, 0 }, 2, -1, kNone, 6, { 0 }, { L"Gray-8", L"Gray", L"Grayscale" } },
    { 7, 16, 2, 1, 1, { 0x7FFF0000, 0 }, { 0x00000000, 0 }, 2, -1, kNone, 7, { 1, 2, 3 }, { L"RGB-15", L"15-bit" } },
    { 8, 16, 2, 1, 1, { 0xFFFF0000, 0 }, { 0x00000000, 0 }, 2, -1, kNone, 8, { -1 }, { L"RGB-16", L"16-bit" } },
    { 9, 16, 2, 1, 1, { 0x7FFF0000, 0 }, { 0x80000000, 0 }, 2, -1, 9, kNone, { -1 }, { L"RGBA-16", L"16a-bit" } },
    { 10, 18, 4, 1, 1, { 0x3FFFF000, 0 }, { 0x00000000, 0 }, 2, -1, kNone, 10, { 1, 2, 3 }, { L"RGB-18" } },
    { 11, 8, 1, 1, 4, { 0x00000000, 0 }, { 0xFF000000, 0 }, 2, 0, 11, kNone, { -1 }, { L"Alpha-8", L"Alpha" } },
    { 12, 8, 4, 3, 1, { 0x00FFFFFF, 0 }, { 0x00000000, 0 }, 2, -1, kNone, 12, { 1, 2, 3 }, { L"HLS-24", L"HLS" } },
    { 13, 8, 4, 3, 1, { 0x00FFFFFF, 0 }, { 0x00000000, 0 }, 2, -1, kNone, 13, { 1, 2, 3 }, { L"HSV-24", L"HSV" } },
    { 14, 0, 0, 0, 0, { 0x00000000, 0 }, { 0x00000000, 0 }, 14, -1, kNone, kNone, { -1 }, { nullptr } },
};
// clang-format on

} // namespace

// An id of 0, kPixelFormatNone, or anything else outside 1 to 14 gives row 0, with no error. Row
// 14 is returned for id 14 even though it has no names.
const CuPixelInfo* CuPixelInfoGet(CuLong id) { return &sPixelInfo[id >= 1 && id <= 14 ? id : 0]; }

const CuPixelInfo* CuPixelInfoGetByName(const wchar_t* name)
{
    // No search is done here, so a null pointer is never passed to wcsicmp.
    if (name == nullptr || *name == 0)
        return &sPixelInfo[0];
    // Rows are searched in id order and each alias in order, so the first match wins. For example,
    // "rgba" finds row 2 through its alias "RGBA". Rows 0 and 14 start with a null name, so they
    // never match.
    for (const CuPixelInfo& row : sPixelInfo)
        for (const wchar_t* const* alias = row.names; *alias != nullptr; ++alias)
            if (wcsicmp(*alias, name) == 0)
                return &row;
    return &sPixelInfo[0];
}

// Gives the 13 primary names, rows 1 to 13, in id order, such as "RGB-24, RGBA-32, …" when the
// separator is ", ".
void CuPixelInfoGetFormatNames(std::wstring* out, const wchar_t* separator)
{
    out->clear();
    for (const CuPixelInfo& row : sPixelInfo) {
        // Skips rows 0 and 14, whose name lists are empty.
        if (row.names[0] == nullptr)
            continue;
        // The separator goes only between names, with none before the first or after the last.
        if (!out->empty())
            *out += separator;
        *out += row.names[0];
    }
}
