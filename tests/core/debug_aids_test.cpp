// The debugger's text printers: their own buffers, the 4095-byte cut and wide text
// that the C locale cannot convert.
#include "core/debug_aids.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(DebugAids, PrintersRenderIntoTheirOwnBuffers)
{
    std::wstring text = L"wide string";
    // gdbP has overloads for narrow, wide and std::wstring text. gdbP2 takes wide text and gdbP3
    // takes a std::wstring.
    char* narrow = gdbP("narrow");
    char* wide = gdbP(L"wide");
    char* wide2 = gdbP2(L"wide two");
    char* string3 = gdbP3(text);
    char* string = gdbP(std::wstring(L"other"));
    EXPECT_STREQ(narrow, "narrow");
    EXPECT_STREQ(wide, "wide");
    EXPECT_STREQ(wide2, "wide two");
    EXPECT_STREQ(string3, "wide string");
    EXPECT_STREQ(string, "other");
    // A second narrow call returns the same buffer, so each call overwrites what the previous
    // narrow call returned.
    EXPECT_EQ(gdbP("again"), narrow);
}

TEST(DebugAids, PrintersCutAt4095BytesAndGiveEmptyForUnconvertibleText)
{
    std::string longNarrow(5000, 'n');
    // 5000 input characters come back cut to 4095 bytes, for narrow, wide and std::wstring input
    // alike.
    EXPECT_EQ(std::strlen(gdbP(longNarrow.c_str())), 4095u);
    std::wstring longWide(5000, L'w');
    EXPECT_EQ(std::strlen(gdbP(longWide.c_str())), 4095u);
    EXPECT_EQ(std::strlen(gdbP3(longWide)), 4095u);
    // Non-ASCII wide text does not convert in the C locale and gives an empty string, not a
    // partial one.
    EXPECT_STREQ(gdbP2(L"caf\u00E9"), "");
    EXPECT_STREQ(gdbP(std::wstring(L"\u20AC")), "");
    // A NULL narrow pointer also gives an empty string.
    EXPECT_STREQ(gdbP(static_cast<const char*>(nullptr)), "");
}
