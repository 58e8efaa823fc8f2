// Tokens between delimiter characters.
#include "io/stream_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/streams.h"

namespace {

// Collects tokens until HasMoreTokens reports none left, then checks that one more NextToken gives
// an empty string rather than a token or a failure.
std::vector<std::wstring> tokensOf(Util::StreamBuffer& in, const wchar_t* delimiters)
{
    Util::StreamTokenizer tokenizer(in);
    std::vector<std::wstring> tokens;
    while (tokenizer.HasMoreTokens(delimiters))
        tokens.push_back(tokenizer.NextToken(delimiters));
    EXPECT_EQ(tokenizer.NextToken(delimiters), L"");
    return tokens;
}

} // namespace

TEST(StreamTokenizer, SplitsAtDelimiters)
{
    struct Row {
        const char* name;
        std::string bytes;
        const wchar_t* delimiters;
        std::vector<std::wstring> tokens;
    };
    // With an empty or null set only NUL splits, so "ab cd" stays one token with its space. Runs
    // of delimiters and delimiters at either end give no empty tokens.
    const Row kRows[] = {
        { "runs of delimiters", " a, bc ,d", L" ,", { L"a", L"bc", L"d" } },
        { "NUL always separates", std::string("x\0y z", 5), L" ", { L"x", L"y", L"z" } },
        { "only delimiters", " ,, ", L" ,", {} },
        { "an empty set still has NUL", "ab cd", L"", { L"ab cd" } },
        { "no set at all is the empty set", "ab cd", nullptr, { L"ab cd" } },
        { "line ends as delimiters", "k v\r\nw", L" \r\n", { L"k", L"v", L"w" } },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        fixture::FileLikeStream source(Util::TypeAscii, row.bytes);
        Util::StreamBuffer in(source, 0);
        EXPECT_EQ(tokensOf(in, row.delimiters), row.tokens);
    }
}

TEST(StreamTokenizer, DelimitersCanChangeFromTokenToToken)
{
    // The source type is UTF-8, so the three bytes after = come out as the single character
    // U+20AC.
    fixture::FileLikeStream source(Util::TypeUTF8, "name=\xE2\x82\xAC value;rest");
    Util::StreamBuffer in(source, 0);
    Util::StreamTokenizer tokenizer(in);
    EXPECT_EQ(tokenizer.NextToken(L"="), L"name");
    // The first call took the = with it, because this token, read with only ; as delimiter, starts
    // after it and keeps its inner space.
    EXPECT_EQ(tokenizer.NextToken(L";"), L"\u20AC value");
    EXPECT_EQ(tokenizer.HasMoreTokens(L";"), 1);
    // The first character of the next token was put back, not lost.
    EXPECT_EQ(in.ReadChar(), L'r');
}
