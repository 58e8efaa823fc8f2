// The pixel-format table by id and by name, the list of names, and what every row must
// hold for its masks and counterparts to agree.
#include "text/pixel_formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::uint64_t mask(const CuULong words[2]) { return (std::uint64_t(words[0]) << 32) | words[1]; }

} // namespace

// Ids outside 1 to 14 must give the unknown row, whose id is kPixelFormatNone. Row 14 has an id
// but no names, and row 0 marks its first channel position with -1.
TEST(PixelFormats, ById)
{
    // The list includes zero, negatives and both ends of the 32-bit range. Each of them must give
    // the unknown row.
    for (CuLong id : { 0, 15, -1, -2, INT32_MIN, INT32_MAX })
        EXPECT_EQ(CuPixelInfoGet(id)->id, kPixelFormatNone) << id;
    for (CuLong id = 1; id <= 14; ++id)
        EXPECT_EQ(CuPixelInfoGet(id)->id, id);
    EXPECT_EQ(CuPixelInfoGet(14)->names[0], nullptr);
    EXPECT_EQ(CuPixelInfoGet(0)->names[0], nullptr);
    EXPECT_EQ(CuPixelInfoGet(0)->channelOffsets[0], -1);

    // Format 4 is five bytes wide. Its four colour bytes fill the top 32 bits of the mask, and
    // alpha is byte 4, counted from the most significant byte, so the alpha mask is 0xFF shifted
    // left by 56 - 32 = 24 bits.
    const CuPixelInfo* cmyka = CuPixelInfoGet(4);
    EXPECT_EQ(mask(cmyka->colorMask), 0xFFFFFFFF00000000u);
    EXPECT_EQ(mask(cmyka->alphaMask), 0x00000000FF000000u);
    EXPECT_EQ(cmyka->alphaOffset, 4);
    // The 18-bit format's colour mask is eighteen set bits, 0x3FFFF, placed just below the top two
    // bits of the mask.
    EXPECT_EQ(mask(CuPixelInfoGet(10)->colorMask), 0x3FFFF00000000000u);
}

// The whole table, one row per format as the media server defines it: row 0 is the
// unknown format, row i the format of id i.
TEST(PixelFormats, EveryRowOfTheTable)
{
    // Each Row field holds the expected value of one CuPixelInfo field. An empty names vector
    // means the row's first name entry is null.
    struct Row {
        CuLong id, depth, bytes, channels, model;
        std::uint64_t colorMask, alphaMask;
        CuLong full, alphaAt, withAlpha, withoutAlpha;
        std::vector<CuLong> positions;
        std::vector<std::wstring> names;
    };
    // N keeps each row short enough to fit on one line. In most rows, N in the alpha-counterpart
    // columns means that counterpart does not exist.
    const CuLong N = kPixelFormatNone;
    const Row rows[] = {
        { N, 8, 0, 0, 0, 0x0000000000000000, 0x0000000000000000, N, -1, N, N, { -1, 0, 0, 0, 0, 0, 0, 0 },
            {} },
        { 1, 8, 4, 3, 1, 0x00FFFFFF00000000, 0x0000000000000000, 2, -1, 2, 1, { 1, 2, 3, 0, 0, 0, 0, 0 },
            { L"RGB-24", L"RGB", L"24-bit" } },
        { 2, 8, 4, 4, 1, 0x00FFFFFF00000000, 0xFF00000000000000, 2, 0, 2, 1, { 1, 2, 3, 0, 0, 0, 0, 0 },
            { L"RGBA-32", L"RGBA", L"32-bit" } },
        { 3, 8, 4, 4, 2, 0xFFFFFFFF00000000, 0x0000000000000000, 4, -1, 4, 3, { 0, 1, 2, 3, 0, 0, 0, 0 },
            { L"CMYK-32", L"CMYK" } },
        { 4, 8, 5, 5, 2, 0xFFFFFFFF00000000, 0x00000000FF000000, 4, 4, 4, 3, { 0, 1, 2, 3, 0, 0, 0, 0 },
            { L"CMYKA-40", L"CMYKA" } },
        { 5, 8, 1, 1, 1, 0xFF00000000000000, 0x0000000000000000, 2, -1, N, 5, { 0, 0, 0, 0, 0, 0, 0, 0 },
            { L"Pal-8", L"Pal" } },
        { 6, 8, 1, 1, 3, 0xFF00000000000000, 0x0000000000000000, 2, -1, N, 6, { 0, 0, 0, 0, 0, 0, 0, 0 },
            { L"Gray-8", L"Gray", L"Grayscale" } },
        { 7, 16, 2, 1, 1, 0x7FFF000000000000, 0x0000000000000000, 2, -1, N, 7, { 1, 2, 3, 0, 0, 0, 0, 0 },
            { L"RGB-15", L"15-bit" } },
        { 8, 16, 2, 1, 1, 0xFFFF000000000000, 0x0000000000000000, 2, -1, N, 8, { -1, 0, 0, 0, 0, 0, 0, 0 },
            { L"RGB-16", L"16-bit" } },
        { 9, 16, 2, 1, 1, 0x7FFF000000000000, 0x8000000000000000, 2, -1, 9, N, { -1, 0, 0, 0, 0, 0, 0, 0 },
            { L"RGBA-16", L"16a-bit" } },
        { 10, 18, 4, 1, 1, 0x3FFFF00000000000, 0x0000000000000000, 2, -1, N, 10, { 1, 2, 3, 0, 0, 0, 0, 0 },
            { L"RGB-18" } },
        { 11, 8, 1, 1, 4, 0x0000000000000000, 0xFF00000000000000, 2, 0, 11, N, { -1, 0, 0, 0, 0, 0, 0, 0 },
            { L"Alpha-8", L"Alpha" } },
        { 12, 8, 4, 3, 1, 0x00FFFFFF00000000, 0x0000000000000000, 2, -1, N, 12, { 1, 2, 3, 0, 0, 0, 0, 0 },
            { L"HLS-24", L"HLS" } },
        { 13, 8, 4, 3, 1, 0x00FFFFFF00000000, 0x0000000000000000, 2, -1, N, 13, { 1, 2, 3, 0, 0, 0, 0, 0 },
            { L"HSV-24", L"HSV" } },
        { 14, 0, 0, 0, 0, 0x0000000000000000, 0x0000000000000000, 14, -1, N, N, { -1, 0, 0, 0, 0, 0, 0, 0 },
            {} },
    };
    // The loop runs to 14 inclusive and starts at row 0, so the unknown row is checked too. The
    // scalar fields are compared as one vector, so a failure prints every field of the row
    // together.
    for (CuLong i = 0; i < 15; ++i) {
        const Row& expected = rows[i];
        const CuPixelInfo* row = CuPixelInfoGet(i);
        EXPECT_EQ(std::vector<CuLong>({ row->id, row->depth, row->bytesPerPixel, row->channels, row->model,
                      row->fullFormat, row->alphaOffset, row->withAlpha, row->withoutAlpha }),
            std::vector<CuLong>({ expected.id, expected.depth, expected.bytes, expected.channels,
                expected.model, expected.full, expected.alphaAt, expected.withAlpha, expected.withoutAlpha }))
            << "row " << i;
        EXPECT_EQ(mask(row->colorMask), expected.colorMask) << "row " << i;
        EXPECT_EQ(mask(row->alphaMask), expected.alphaMask) << "row " << i;
        EXPECT_EQ(std::vector<CuLong>(row->channelOffsets, row->channelOffsets + 8), expected.positions)
            << "row " << i;
        std::vector<std::wstring> names;
        // Names are read up to four entries or the first null entry, whichever comes first.
        for (std::size_t n = 0; n < 4 && row->names[n] != nullptr; ++n)
            names.push_back(row->names[n]);
        EXPECT_EQ(names, expected.names) << "row " << i;
    }
}

// These cases show that lookup ignores letter case ("rgb", "16A-BIT") but otherwise needs an exact
// match. A trailing blank, an unknown name, the empty string, a null pointer and a non-ASCII first
// character all give the unknown row.
TEST(PixelFormats, ByName)
{
    const std::pair<const wchar_t*, CuLong> rows[] = { { L"rgb", 1 }, { L"24-bit", 1 }, { L"RGB-24", 1 },
        { L"Grayscale", 6 }, { L"rgba", 2 }, { L"RGBA-16", 9 }, { L"16A-BIT", 9 }, { L"alpha", 11 },
        { L"hsv", 13 }, { L"RGB-32", kPixelFormatNone }, { L"RGB ", kPixelFormatNone },
        { L"", kPixelFormatNone }, { nullptr, kPixelFormatNone }, { L"\u0280GB", kPixelFormatNone } };
    for (auto [name, id] : rows)
        EXPECT_EQ(CuPixelInfoGetByName(name)->id, id) << testing::PrintToString(name ? name : L"(null)");
}

TEST(PixelFormats, FormatNames)
{
    // Starting from "old" shows that the call replaces the string's content instead of appending
    // to it.
    std::wstring names = L"old";
    // The result holds only the first name of each named row, 1 to 13, joined by the separator
    // with none after the last. Rows 0 and 14 add nothing.
    CuPixelInfoGetFormatNames(&names, L", ");
    EXPECT_EQ(names,
        L"RGB-24, RGBA-32, CMYK-32, CMYKA-40, Pal-8, Gray-8, RGB-15, RGB-16, RGBA-16, RGB-18, Alpha-8, "
        L"HLS-24, HSV-24");
    CuPixelInfoGetFormatNames(&names, L"");
    EXPECT_EQ(names, L"RGB-24RGBA-32CMYK-32CMYKA-40Pal-8Gray-8RGB-15RGB-16RGBA-16RGB-18Alpha-8HLS-24HSV-24");
}

TEST(PixelFormats, RowsAgreeWithThemselves)
{
    // Row 14 has no names, so the name loop for that row ends at once.
    for (CuLong id = 1; id <= 14; ++id) {
        const CuPixelInfo* row = CuPixelInfoGet(id);
        std::uint64_t color = mask(row->colorMask), alpha = mask(row->alphaMask);
        EXPECT_EQ(color & alpha, 0u) << id;
        // No mask bit lies past the pixel's bytes.
        std::uint64_t pixel
            = row->bytesPerPixel == 0 ? 0 : ~std::uint64_t(0) << (64 - 8 * row->bytesPerPixel);
        // For two bytes, the pixel mask is 0xFFFF000000000000, and RGBA-16's colour bits 0x7FFF...
        // and alpha bit 0x8000... both fall inside it. A width of 0 is handled on its own because
        // shifting by 64 is undefined.
        EXPECT_EQ((color | alpha) & ~pixel, 0u) << id;
        // An alpha channel at a byte position is a whole byte of the alpha mask.
        if (row->alphaOffset >= 0) {
            // An alpha offset k names byte k from the top of the mask, hence the shift of 56 - 8k.
            // For CMYKA, k = 4 gives a shift of 24.
            EXPECT_EQ(alpha >> (56 - 8 * row->alphaOffset) & 0xFF, 0xFFu) << id;
        }
        // Counterparts exist and point back.
        for (CuLong other : { row->withAlpha, row->withoutAlpha, row->fullFormat })
            EXPECT_TRUE(other == kPixelFormatNone || CuPixelInfoGet(other)->id == other) << id;
        // This checks both counterparts only when both exist. Row 1 gives withAlpha 2 and
        // withoutAlpha 1, and row 2 must name the same pair. Rows such as Pal-8, with no alpha
        // counterpart, are skipped.
        if (row->withAlpha != kPixelFormatNone && row->withoutAlpha != kPixelFormatNone) {
            EXPECT_EQ(CuPixelInfoGet(row->withAlpha)->withoutAlpha, row->withoutAlpha) << id;
            EXPECT_EQ(CuPixelInfoGet(row->withoutAlpha)->withAlpha, row->withAlpha) << id;
        }
        // Every name finds its own row.
        for (const wchar_t* const* name = row->names; *name != nullptr; ++name)
            EXPECT_EQ(CuPixelInfoGetByName(*name), row) << id;
    }
}
