// The pixel-format table by id and by name, the list of names, what every row must
// hold for its masks and counterparts to agree, and the bounding box of rectangles.
#include "text/pixel_formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "text/rectangle.h"

namespace {

std::uint64_t mask(const CuULong words[2]) { return (std::uint64_t(words[0]) << 32) | words[1]; }

} // namespace

TEST(PixelFormats, ById)
{
    for (CuLong id : { 0, 15, -1, -2, INT32_MIN, INT32_MAX })
        EXPECT_EQ(CuPixelInfoGet(id)->id, kPixelFormatNone) << id;
    for (CuLong id = 1; id <= 14; ++id)
        EXPECT_EQ(CuPixelInfoGet(id)->id, id);
    EXPECT_EQ(CuPixelInfoGet(14)->names[0], nullptr);
    EXPECT_EQ(CuPixelInfoGet(0)->names[0], nullptr);
    EXPECT_EQ(CuPixelInfoGet(0)->channelOffsets[0], -1);

    const CuPixelInfo* cmyka = CuPixelInfoGet(4);
    EXPECT_EQ(mask(cmyka->colorMask), 0xFFFFFFFF00000000u);
    EXPECT_EQ(mask(cmyka->alphaMask), 0x00000000FF000000u);
    EXPECT_EQ(cmyka->alphaOffset, 4);
    EXPECT_EQ(mask(CuPixelInfoGet(10)->colorMask), 0x3FFFF00000000000u);
}

TEST(PixelFormats, ByName)
{
    const std::pair<const wchar_t*, CuLong> rows[] = { { L"rgb", 1 }, { L"24-bit", 1 }, { L"RGB-24", 1 },
        { L"Grayscale", 6 }, { L"rgba", 2 }, { L"RGBA-16", 9 }, { L"16A-BIT", 9 }, { L"alpha", 11 }, { L"hsv", 13 },
        { L"RGB-32", kPixelFormatNone }, { L"RGB ", kPixelFormatNone }, { L"", kPixelFormatNone },
        { nullptr, kPixelFormatNone }, { L"\u0280GB", kPixelFormatNone } };
    for (auto [name, id] : rows)
        EXPECT_EQ(CuPixelInfoGetByName(name)->id, id) << testing::PrintToString(name ? name : L"(null)");
}

TEST(PixelFormats, FormatNames)
{
    std::wstring names = L"old";
    CuPixelInfoGetFormatNames(&names, L", ");
    EXPECT_EQ(names,
        L"RGB-24, RGBA-32, CMYK-32, CMYKA-40, Pal-8, Gray-8, RGB-15, RGB-16, RGBA-16, RGB-18, Alpha-8, HLS-24, HSV-24");
    CuPixelInfoGetFormatNames(&names, L"");
    EXPECT_EQ(names, L"RGB-24RGBA-32CMYK-32CMYKA-40Pal-8Gray-8RGB-15RGB-16RGBA-16RGB-18Alpha-8HLS-24HSV-24");
}

TEST(PixelFormats, RowsAgreeWithThemselves)
{
    for (CuLong id = 1; id <= 14; ++id) {
        const CuPixelInfo* row = CuPixelInfoGet(id);
        std::uint64_t color = mask(row->colorMask), alpha = mask(row->alphaMask);
        EXPECT_EQ(color & alpha, 0u) << id;
        // No mask bit lies past the pixel's bytes.
        std::uint64_t pixel = row->bytesPerPixel == 0 ? 0 : ~std::uint64_t(0) << (64 - 8 * row->bytesPerPixel);
        EXPECT_EQ((color | alpha) & ~pixel, 0u) << id;
        // An alpha channel at a byte position is a whole byte of the alpha mask.
        if (row->alphaOffset >= 0) {
            EXPECT_EQ(alpha >> (56 - 8 * row->alphaOffset) & 0xFF, 0xFFu) << id;
        }
        // Counterparts exist and point back.
        for (CuLong other : { row->withAlpha, row->withoutAlpha, row->fullFormat })
            EXPECT_TRUE(other == kPixelFormatNone || CuPixelInfoGet(other)->id == other) << id;
        if (row->withAlpha != kPixelFormatNone && row->withoutAlpha != kPixelFormatNone) {
            EXPECT_EQ(CuPixelInfoGet(row->withAlpha)->withoutAlpha, row->withoutAlpha) << id;
            EXPECT_EQ(CuPixelInfoGet(row->withoutAlpha)->withAlpha, row->withAlpha) << id;
        }
        // Every name finds its own row.
        for (const wchar_t* const* name = row->names; *name != nullptr; ++name)
            EXPECT_EQ(CuPixelInfoGetByName(*name), row) << id;
    }
}

TEST(Rectangle, AddMakesTheBoundingBox)
{
    struct Row {
        CcRect self, other, expected;
    };
    const Row rows[] = {
        { { 0, 0, 2, 2 }, { 10, 10, 5, 5 }, { 0, 0, 15, 15 } },
        { { 5, 5, 1, 1 }, { 0, 0, 0, 0 }, { 0, 0, 6, 6 } },
        { { 0, 0, 10, 10 }, { 2, 3, 4, 5 }, { 0, 0, 10, 10 } },
        { { -5, -5, 2, 2 }, { 1, 1, -3, 4 }, { -5, -5, 3, 10 } },
        { { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
        // An edge past the 32-bit range is compared without overflow: the box still fits.
        { { 100, 0, INT32_MAX, 1 }, { 200, -7, 1, 1 }, { 100, -7, INT32_MAX, 8 } },
    };
    for (const Row& row : rows) {
        CcRect r = row.self;
        CcRect other = row.other;
        r.Add(other);
        EXPECT_EQ(std::vector<CuLong>({ r.x, r.y, r.w, r.h }),
            std::vector<CuLong>({ row.expected.x, row.expected.y, row.expected.w, row.expected.h }))
            << row.self.x << "," << row.self.y << " + " << row.other.x << "," << row.other.y;
    }
}
