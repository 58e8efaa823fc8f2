// Tests of the table-driven option parser: one table of command lines with the result,
// the values stored and the messages written.
#include "text/table_args.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The table most rows parse against: four switches and two positional parameters.
std::vector<CuParseArgsEntry> standardTable()
{
    return {
        { 'v', kParseArgsBoolean, { .asInt = 0 } },
        { 'n', kParseArgsInteger, { .asInt = 0 } },
        { 'x', kParseArgsDouble, { .asDouble = 0 } },
        { 'o', kParseArgsString, { .asString = nullptr } },
        { 0, kParseArgsString, { .asString = nullptr } },
        { 1, kParseArgsInteger, { .asInt = 0 } },
    };
}

std::string describe(const CuParseArgsEntry& entry)
{
    char text[64];
    switch (entry.type) {
    case kParseArgsDouble:
        std::snprintf(text, sizeof text, "%.17g", entry.value.asDouble);
        return text;
    case kParseArgsString:
        return entry.value.asString == nullptr ? "(none)" : entry.value.asString;
    default:
        return std::to_string(entry.value.asInt);
    }
}

struct Parse {
    int result;
    std::vector<std::string> values;
    std::string messages;
};

Parse parse(std::vector<CuParseArgsEntry> table, std::vector<std::string> words, bool withMessages)
{
    words.insert(words.begin(), "prog");
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    char* buffer = nullptr;
    std::size_t size = 0;
    FILE* stream = withMessages ? open_memstream(&buffer, &size) : nullptr;
    Parse parsed;
    parsed.result = CuParseArgs(
        static_cast<int>(words.size()), argv.data(), table.data(), static_cast<int>(table.size()), stream);
    if (stream != nullptr) {
        std::fclose(stream);
        parsed.messages.assign(buffer, size);
        std::free(buffer);
    }
    for (const CuParseArgsEntry& entry : table)
        parsed.values.push_back(describe(entry));
    return parsed;
}

struct Row {
    std::vector<std::string> words;
    int result;
    std::vector<std::string> values; // of the standard table, in its order
    const char* messages;
};

TEST(ParseArgs, StandardTable)
{
    const std::vector<std::string> untouched = { "0", "0", "0", "(none)", "(none)", "0" };
    const Row rows[] = {
        { {}, 1, untouched, "" },
        { { "-v", "-n", "42", "-x", "2.5", "-o", "out.txt", "first", "7" }, 1,
            { "1", "42", "2.5", "out.txt", "first", "7" }, "" },
        // Only the character after '-' names the switch.
        { { "-verbose", "-number", "-3" }, 1, { "1", "-3", "0", "(none)", "(none)", "0" }, "" },
        // Positional words are numbered in their order, whatever switches stand between.
        { { "a", "-v", "5" }, 1, { "1", "0", "0", "(none)", "a", "5" }, "" },
        { { "-n", "1", "-n", "2" }, 1, { "0", "2", "0", "(none)", "(none)", "0" }, "" },
        { { "-x", "1e3", "-n", "+12" }, 1, { "0", "12", "1000", "(none)", "(none)", "0" }, "" },
        // A lone "-" names key 0: the first positional entry, which then takes a value word.
        { { "-", "word" }, 1, { "0", "0", "0", "(none)", "word", "0" }, "" },
        // strtol gives 64 bits here; the value saturates to 32.
        { { "-n", "4294967296" }, 1, { "0", "2147483647", "0", "(none)", "(none)", "0" }, "" },
        { { "-n", "-4294967296" }, 1, { "0", "-2147483648", "0", "(none)", "(none)", "0" }, "" },
        { { "-n", "99999999999999999999999" }, 1, { "0", "2147483647", "0", "(none)", "(none)", "0" }, "" },
        { { "-n", "2147483647" }, 1, { "0", "2147483647", "0", "(none)", "(none)", "0" }, "" },
        { { "-q" }, 0, untouched, "Invalid switch -q\n" },
        { { "-v", "-n", "12x", "-x", "3" }, 0, { "1", "0", "0", "(none)", "(none)", "0" },
            "Could not completely parse 12x as integer\nInvalid value 12x\n" },
        { { "-x", "2.5.1" }, 0, untouched,
            "Could not completely parse 2.5.1 as double\nInvalid value 2.5.1\n" },
        { { "-n", "" }, 0, untouched, "Could not completely parse  as integer\nInvalid value \n" },
        { { "-x", "" }, 0, untouched, "Could not completely parse  as double\nInvalid value \n" },
        { { "a", "b" }, 0, { "0", "0", "0", "(none)", "a", "0" },
            "Could not completely parse b as integer\nInvalid value b\n" },
        { { "a", "1", "c" }, 0, { "0", "0", "0", "(none)", "a", "1" }, "Invalid parameter c\n" },
        // A switch that needs a value never reads past the last word.
        { { "-v", "-n" }, 0, { "1", "0", "0", "(none)", "(none)", "0" }, "Missing value for -n\n" },
        { { "-o" }, 0, untouched, "Missing value for -o\n" },
        // The text of a word is an argument of the message, never its format.
        { { "-%s%n" }, 0, untouched, "Invalid switch -%s%n\n" },
    };
    for (const Row& row : rows) {
        std::string label = testing::PrintToString(row.words);
        Parse loud = parse(standardTable(), row.words, true);
        EXPECT_EQ(loud.result, row.result) << label;
        EXPECT_EQ(loud.values, row.values) << label;
        EXPECT_EQ(loud.messages, row.messages) << label;
        // Without a stream the outcome is the same, only silent.
        Parse quiet = parse(standardTable(), row.words, false);
        EXPECT_EQ(quiet.result, row.result) << label;
        EXPECT_EQ(quiet.values, row.values) << label;
    }
}

TEST(ParseArgs, TablesOfOtherShapes)
{
    const struct {
        std::vector<CuParseArgsEntry> table;
        std::vector<std::string> words;
        int result;
        std::vector<std::string> values;
        const char* messages;
    } rows[] = {
        { {}, {}, 1, {}, "" },
        { {}, { "-v" }, 0, {}, "Invalid switch -v\n" },
        { {}, { "word" }, 0, {}, "Invalid parameter word\n" },
        // A positional parameter cannot be a boolean: it has no word of its own to set.
        { { { 0, kParseArgsBoolean, { .asInt = 0 } } }, { "yes" }, 0, { "0" }, "Invalid value yes\n" },
        { { { 'k', 7, { .asInt = 0 } } }, { "-k", "v" }, 0, { "0" }, "Invalid value v\n" },
        { { { 0, 7, { .asInt = 0 } } }, { "p" }, 0, { "0" }, "Invalid value p\n" },
        // The first entry with the key wins.
        { { { 'd', kParseArgsInteger, { .asInt = 0 } }, { 'd', kParseArgsBoolean, { .asInt = 0 } } },
            { "-d", "9" }, 1, { "9", "0" }, "" },
    };
    for (const auto& row : rows) {
        std::string label = testing::PrintToString(row.words);
        Parse got = parse(row.table, row.words, true);
        EXPECT_EQ(got.result, row.result) << label;
        EXPECT_EQ(got.values, row.values) << label;
        EXPECT_EQ(got.messages, row.messages) << label;
    }
}

TEST(ParseArgs, StringValuesPointIntoTheWordVector)
{
    char program[] = "prog";
    char flag[] = "-o";
    char file[] = "name";
    char positional[] = "p";
    char* argv[] = { program, flag, file, positional, nullptr };
    std::vector<CuParseArgsEntry> table = standardTable();
    ASSERT_EQ(CuParseArgs(4, argv, table.data(), static_cast<int>(table.size()), nullptr), 1);
    EXPECT_EQ(table[3].value.asString, file);
    EXPECT_EQ(table[4].value.asString, positional);
}

TEST(ParseArgs, NothingToParseSucceedsWithoutLookingAtTheVector)
{
    EXPECT_EQ(CuParseArgs(0, nullptr, nullptr, 0, stderr), 1);
    char program[] = "prog";
    char* argv[] = { program, nullptr };
    EXPECT_EQ(CuParseArgs(1, argv, nullptr, 0, stderr), 1);
}

} // namespace
