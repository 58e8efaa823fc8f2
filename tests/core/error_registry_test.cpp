// The error-code registry: the standard table's texts, the text of unregistered codes,
// and the handing out and reuse of classes.
#include "core/error_registry.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/address_sanitizer.h"

namespace {

// Removes its table from the registry when the test ends, pass or fail.
class Registration {
public:
    // The table is registered at construction and its class base is kept. A refused table gets -1.
    explicit Registration(ZrSDK_ErrorListEntry* table)
        : table(table)
        , base(CuErrListAdd(table))
    {
    }
    // The table is removed on every exit from the test, so later tests find class 1 free again.
    ~Registration() { CuErrListRemove(table); }
    // Copying is deleted, so each table is removed exactly once.
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    ZrSDK_ErrorListEntry* const table;
    const CuLong base;
};

// The text is copied into a std::wstring, so EXPECT_EQ compares contents, not pointers.
std::wstring textOf(CuLong code) { return CuErrToString(code); }

// Each table ends with a row whose text is nullptr. Row codes are the low 16 bits that a lookup
// matches.
ZrSDK_ErrorListEntry sColours[] = { { 0, L"red" }, { 1, L"green" }, { 2, L"blue" }, { 0, nullptr } };
ZrSDK_ErrorListEntry sShapes[] = { { 0, L"circle" }, { 1, L"square" }, { 0, nullptr } };
ZrSDK_ErrorListEntry sMetals[] = { { 2, L"tin" }, { 0, nullptr } };
// The table has only the terminator, so it registers with no codes.
ZrSDK_ErrorListEntry sEmpty[] = { { 0, nullptr } };

} // namespace

TEST(ErrorRegistry, StandardTableTextsByteForByte)
{
    // These are the class-0 texts. 0x28 and 0x3d are gaps in the table and get the unknown text,
    // as does 0xffff.
    const std::vector<std::pair<CuLong, std::wstring>> golden = {
        { 0x00, L"No Error" },
        { 0x01, L"Insufficient Memory" },
        { 0x02, L"File Not Found" },
        { 0x03, L"Can't Open File" },
        { 0x04, L"File Too Short" },
        { 0x05, L"Disk Full" },
        { 0x06, L"File Mangled" },
        { 0x07, L"File Type Wrong" },
        { 0x08, L"Format Unsupported" },
        { 0x09, L"Filename not specified" },
        { 0x0a, L"No format found for file" },
        { 0x0b, L"Frames Different Size" },
        { 0x0c, L"Color Map Too Big" },
        { 0x0d, L"Parameter Bad" },
        { 0x0e, L"Parameter Missing" },
        { 0x0f, L"Wrong Raster Type" },
        { 0x10, L"Object Not Found" },
        { 0x11, L"Command Not Found" },
        { 0x12, L"File is not PIFF" },
        { 0x13, L"PIFF hunk not found" },
        { 0x14, L"File function not supported" },
        { 0x15, L"No media for function" },
        { 0x16, L"Objects are different types" },
        { 0x17, L"Objects are different dimensions" },
        { 0x18, L"Objects have different palettes" },
        { 0x19, L"Objects have different contents" },
        { 0x1a, L"Object already 'got' by someone" },
        { 0x1b, L"Selection doesn't match object" },
        { 0x1c, L"No such gun in this raster" },
        { 0x1d, L"Interface not available" },
        { 0x1e, L"A newer interface is already present" },
        { 0x1f, L"Cannot use tubes" },
        { 0x20, L"Cannot be used in tubes" },
        { 0x21, L"Tube not found" },
        { 0x22, L"Parameters clash" },
        { 0x23, L"File Already Exists" },
        { 0x24, L"Parameter exceeds maximum size" },
        { 0x25, L"A name string was too long" },
        { 0x26, L"Too many parameters defined for this command" },
        { 0x27, L"Format unsupported - adjustment layer found" },
        { 0x28, L"Unknown error - Class: 0 Code:28" },
        { 0x29, L"No appropriate file system was found" },
        { 0x2a, L"You cannot use '..' in file paths" },
        { 0x2b, L"Object was the wrong type" },
        { 0x2c, L"Segment out of bounds" },
        { 0x2d, L"String not ascii" },
        { 0x2e, L"Bad cast" },
        { 0x2f, L"Parameter name is missing" },
        { 0x30, L"unknown exception" },
        { 0x31, L"Structure size for parameter smaller than expected" },
        { 0x32, L"An attempt was made to write to or change a read-only filesystem" },
        { 0x33, L"A reference was made to an undefined filesystem" },
        { 0x34, L"The attempted operation does not allow mixing RGB and CMYK image colorspaces" },
        { 0x35, L"The attempted operation is not supported on CMYK images" },
        { 0x36, L"The Color Management Plugin is not installed" },
        { 0x37, L"An attempt was made to set a value or attribute with no open node" },
        { 0x38, L"An XML document node found with no name" },
        { 0x39, L"The XML node or attribute name is not legal." },
        { 0x3a, L"The requested XML node does not exist." },
        { 0x3b, L"The XML document could not be parsed." },
        { 0x3c, L"The XML document does is invalid." },
        { 0x3d, L"Unknown error - Class: 0 Code:3d" },
        { 0xffff, L"Unknown error - Class: 0 Code:ffff" },
    };
    for (const auto& [code, text] : golden)
        EXPECT_EQ(textOf(code), text) << "code 0x" << std::hex << code;
}

TEST(ErrorRegistry, UnregisteredCodesNameTheirClassAndCode)
{
    // A code splits into class (high 16 bits) and code (low 16 bits), printed in hex without
    // leading zeros. For example 65538 = 0x00010002 gives class 1, code 2, and -1 = 0xffffffff
    // gives class ffff, code ffff.
    const std::vector<std::pair<CuLong, std::wstring>> rows = {
        { 65538, L"Unknown error - Class: 1 Code:2" },
        { -1, L"Unknown error - Class: ffff Code:ffff" },
        { static_cast<CuLong>(0x80000000u), L"Unknown error - Class: 8000 Code:0" },
        { 0x7fff0010, L"Unknown error - Class: 7fff Code:10" },
        { static_cast<CuLong>(0xabcd0001u), L"Unknown error - Class: abcd Code:1" },
    };
    for (const auto& [code, text] : rows)
        EXPECT_EQ(textOf(code), text) << "code 0x" << std::hex << code;
}

TEST(ErrorRegistry, ClassesAreHandedOutInOrderAndReused)
{
    Registration colours(sColours);
    Registration shapes(sShapes);
    // Classes start at 1, so the first base is 1 << 16 = 65536 and the second is 131072.
    EXPECT_EQ(colours.base, 1 << 16);
    EXPECT_EQ(shapes.base, 2 << 16);
    // Adding the same table again returns its existing base and takes no new class.
    EXPECT_EQ(CuErrListAdd(sColours), 1 << 16) << "a registered table keeps its class";

    EXPECT_EQ(textOf(colours.base + 2), L"blue");
    EXPECT_EQ(textOf(shapes.base + 1), L"square");
    // Shapes has no row 2, so its text is the unknown one with the class filled in.
    EXPECT_EQ(textOf(shapes.base + 2), L"Unknown error - Class: 2 Code:2");
    EXPECT_EQ(textOf(3 << 16), L"Unknown error - Class: 3 Code:0") << "class beyond the slots";

    // Removal returns 0. Removing a table that was never registered also returns 0.
    EXPECT_EQ(CuErrListRemove(sColours), 0);
    EXPECT_EQ(textOf(colours.base + 2), L"Unknown error - Class: 1 Code:2") << "a free slot";
    Registration metals(sMetals);
    // The lowest free class is handed out again rather than class 3.
    EXPECT_EQ(metals.base, 1 << 16) << "the first free class is reused";
    EXPECT_EQ(textOf(metals.base + 2), L"tin");
    EXPECT_EQ(textOf(shapes.base), L"circle") << "other classes are untouched";
}

TEST(ErrorRegistry, StandardAndRegisteredCodesDoNotMix)
{
    Registration colours(sColours);
    ASSERT_EQ(colours.base, 1 << 16);
    // 18 = 0x12 in class 0 gives "File is not PIFF". 65554 = 0x00010012 is class 1, code 0x12, and
    // colours has no such row.
    EXPECT_EQ(textOf(18), L"File is not PIFF");
    EXPECT_EQ(textOf(65554), L"Unknown error - Class: 1 Code:12");
    EXPECT_EQ(textOf(1), L"Insufficient Memory");
    // 65537 = 0x00010001 gives class 1, code 1, which is "green" in the colours table.
    EXPECT_EQ(textOf(65537), L"green");
}

TEST(ErrorRegistry, RowsMatchByTheirLow16BitsAndTheFirstWins)
{
    // An owner may write its rows as base + code; a later row never hides an earlier one.
    ZrSDK_ErrorListEntry table[] = {
        { 0x00050003, L"first" },
        { 0x00000003, L"second" },
        { 0x7fff0004, L"four" },
        { 0, nullptr },
    };
    // Code 3 matches the first row by its low bits 0x0003, although that row's high bits are 5.
    // The second row is never reached.
    EXPECT_STREQ(errToString(3, table), L"first");
    // The class bits of both the code and the row are ignored: 0x00090004 matches the row
    // 0x7fff0004 through their shared low bits 4.
    EXPECT_STREQ(errToString(0x00090004, table), L"four");
    // With no matching row, the text names the class taken from the code, 9, not the table's
    // owner.
    EXPECT_STREQ(errToString(0x00090005, table), L"Unknown error - Class: 9 Code:5");
    // A NULL table matches nothing and still gives the unknown text.
    EXPECT_STREQ(errToString(0x00020001, nullptr), L"Unknown error - Class: 2 Code:1");
}

TEST(ErrorRegistry, TableWithoutRowsKnowsNoCode)
{
    Registration empty(sEmpty);
    ASSERT_EQ(empty.base, 1 << 16);
    EXPECT_EQ(textOf(empty.base), L"Unknown error - Class: 1 Code:0");
    // 0xffff, the highest code in the class, is also unknown in a table without rows.
    EXPECT_EQ(textOf(empty.base + 0xffff), L"Unknown error - Class: 1 Code:ffff");
}

TEST(ErrorRegistry, BadRegistrationsAreRefused)
{
    // A NULL table is refused with -1.
    EXPECT_EQ(CuErrListAdd(nullptr), -1);
    EXPECT_EQ(CuErrListRemove(sShapes), 0) << "removing a table never registered";
    EXPECT_EQ(CuErrListRemove(nullptr), 0);
    Registration shapes(sShapes);
    // Neither refusal above took a class, so the first real registration still gets class 1.
    EXPECT_EQ(shapes.base, 1 << 16) << "refusals take no class";
}

TEST(ErrorRegistry, AllClassesTakenRefusesTheNext)
{
    if (fixture::kUnderAddressSanitizer)
        GTEST_SKIP() << "every registration scans all classes: too slow under the sanitizer";
    // Class 0 is the standard table: 65535 tables fill the 16 class bits.
    using Table = std::array<ZrSDK_ErrorListEntry, 2>;
    // 65536 tables, each at its own address: one more than the 65535 classes left after class 0.
    std::vector<Table> tables(65536, Table { { { 0xffff, L"last row" }, { 0, nullptr } } });
    std::vector<CuLong> bases;
    for (std::size_t i = 0; i < 65535; ++i)
        bases.push_back(CuErrListAdd(tables[i].data()));
    EXPECT_EQ(bases.front(), 1 << 16);
    // The last free class is ffff, whose base 0xffff0000 is a negative CuLong.
    EXPECT_EQ(bases.back(), static_cast<CuLong>(0xffff0000u));
    // With every class taken, the next table is refused with -1.
    EXPECT_EQ(CuErrListAdd(tables[65535].data()), -1);
    // -1 is class ffff, code ffff, which matches the last table's row 0xffff.
    EXPECT_EQ(textOf(-1), L"last row") << "class ffff is reachable";
    // Every table is removed, so the following tests start with the classes free.
    for (std::size_t i = 0; i < 65535; ++i)
        CuErrListRemove(tables[i].data());
}
