// Length-prefixed strings: the bytes each constructor stores, the refusals with their
// texts, the way back to wide text, and copies sharing one array.
#include "text/pstring.h"

#include <gtest/gtest.h>

#include <string>

#include "core/exceptions.h"
#include "support/hex_bytes.h"

namespace {

// The whole array: the length byte, the characters and the terminator.
std::string stored(const Util::PString& s)
{
    return fixture::toHex(std::string(reinterpret_cast<const char*>(s.p_str()), s.p_str()[0] + 2u));
}

template <class Text> std::wstring refusal(Text text)
{
    try {
        Util::PString s(text);
        return L"accepted: " + std::to_wstring(s.p_str()[0]);
    } catch (const Util::BaseException& e) {
        return e.what();
    }
}

} // namespace

TEST(PString, StoredBytes)
{
    EXPECT_EQ(stored(Util::PString(L"caf\u00e9")), "04636166e900");
    EXPECT_EQ(stored(Util::PString(L"")), "0000");
    EXPECT_EQ(stored(Util::PString(static_cast<const wchar_t*>(nullptr))), "0000");
    EXPECT_EQ(stored(Util::PString("caf\xc3\xa9")), "05636166c3a900");
    EXPECT_EQ(stored(Util::PString("")), "0000");
    EXPECT_EQ(stored(Util::PString(static_cast<const char*>(nullptr))), "0000");
    EXPECT_EQ(stored(Util::PString(static_cast<const unsigned char*>(nullptr))), "0000");
    const unsigned char prefixed[] = { 2, 'h', 'i', 'x', 'y' }; // only the counted characters
    EXPECT_EQ(stored(Util::PString(prefixed)), "02686900");
    const unsigned char empty[] = { 0, 'z' };
    EXPECT_EQ(stored(Util::PString(empty)), "0000");

    Util::PString longest(std::wstring(255, L'\u00ff').c_str());
    EXPECT_EQ(longest.p_str()[0], 255);
    EXPECT_EQ(std::string(longest.c_str()), std::string(255, '\xff'));
    EXPECT_EQ(Util::PString(std::string(255, 'a').c_str()).p_str()[0], 255);
    EXPECT_STREQ(Util::PString(L"abc").c_str(), "abc");
}

TEST(PString, Refusals)
{
    EXPECT_EQ(refusal(std::wstring(256, L'a').c_str()), L"Unable to represent string of '256' characters");
    EXPECT_EQ(refusal(std::string(1000, 'a').c_str()), L"Unable to represent string of '1000' characters");
    EXPECT_EQ(refusal(L"a\u0100"), L"Unable to represent non-ASCII character");
    EXPECT_EQ(refusal(L"\U0001F600"), L"Unable to represent non-ASCII character");
    // The length is checked first.
    EXPECT_EQ(refusal((std::wstring(L"\u0100") + std::wstring(300, L'a')).c_str()),
        L"Unable to represent string of '301' characters");
}

// Each row's output starts as other text, which must be replaced; NULL is the empty text.
TEST(PString, BackToWideText)
{
    const unsigned char empty[] = { 0 };
    const unsigned char high[] = { 3, 0x00, 0x80, 0xFF };
    Util::PString cafe(L"caf\u00e9");
    struct Row {
        const char* label;
        const unsigned char* prefixed;
        std::wstring wide;
    };
    const Row kRows[] = {
        { "made from wide text", cafe.p_str(), L"caf\u00e9" },
        { "empty", empty, L"" },
        { "bytes 00, 80 and FF", high, std::wstring(L"\0\u0080\u00ff", 3) },
        { "NULL", nullptr, L"" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.label);
        std::wstring out = L"replaced";
        Util::PString::PStringToC16(row.prefixed, out);
        EXPECT_EQ(out, row.wide);
    }
}

TEST(PString, CopiesShareTheBytes)
{
    Util::PString* source = new Util::PString("shared");
    Util::PString copy = *source;
    EXPECT_EQ(copy.p_str(), source->p_str());
    Util::PString assigned("other");
    assigned = copy;
    EXPECT_EQ(assigned.c_str(), copy.c_str());
    delete source;
    EXPECT_STREQ(copy.c_str(), "shared"); // the sanitizer build sees a use after free
    EXPECT_STREQ(assigned.c_str(), "shared");
}
