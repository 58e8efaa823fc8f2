// Tests of option words read from a stream, through real FILE objects (fmemopen): the
// quoting and escapes, lines and their limits, the state that carries across lines,
// and the one-shot parse of an entry list.
#include "text/option_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/memory.h"
#include "support/captured_output.h"

namespace {

using fixture::captured;
using fixture::CapturedOutput;

// A stream over bytes; fmemopen refuses a size of 0, so the empty input is a file at
// its end.
class ByteStream {
public:
    explicit ByteStream(const std::string& bytes)
        : mBytes(bytes)
    {
        mFile = mBytes.empty() ? std::tmpfile() : fmemopen(mBytes.data(), mBytes.size(), "r");
        if (mFile == nullptr)
            throw std::runtime_error("no stream");
    }
    ~ByteStream() { std::fclose(mFile); }
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    FILE* file() const { return mFile; }

private:
    std::string mBytes;
    FILE* mFile;
};

int sPort = -1;
wchar_t* sPixloc = nullptr;
std::string sWords; // one "[...]" per call of the collector

// Printable ASCII as it is, every other character as \xNN.
std::string shown(const wchar_t* word)
{
    std::string text;
    for (; *word != 0; ++word) {
        if (*word >= 0x20 && *word < 0x7F) {
            text += static_cast<char>(*word);
        } else {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(*word));
            text += escaped;
        }
    }
    return text;
}

int collectWords(int count, wchar_t** words)
{
    sWords += "[";
    for (int i = 0; i < count; ++i)
        sWords += (i > 0 ? "|" : "") + shown(words[i]);
    sWords += "]";
    return 0;
}

std::string repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

arg_form* wordsForm()
{
    return CuArgParse2Init(
        0, L"-P %d:<port>", &sPort, L"port", L"", kArgSubr, collectWords, L"words", nullptr);
}

struct Parsed {
    int result;
    std::string err;
};

Parsed parseStream(const std::string& bytes, arg_form* form)
{
    sPort = -1;
    sWords.clear();
    ByteStream stream(bytes);
    Parsed parsed {};
    parsed.err = captured([&] { parsed.result = CuArgParse2(stream.file(), form); }).err;
    return parsed;
}

TEST(OptionStream, WordsOfEachLine)
{
    struct Row {
        std::string input;
        int result;
        int port;
        std::string words;
        std::string err;
    };
    const Row rows[] = {
        { "", 0, -1, "", "" },
        { "-P 80 \"a host\"\n", 0, 80, "[a host]", "" },
        { "a'b c'd\n", 0, -1, "[ab cd]", "" },
        { "'say \"hi\"' \"it's\"\n", 0, -1, "[say \"hi\"|it's]", "" },
        { "  \t a \t  b  \n", 0, -1, "[a|b]", "" },
        // Escaped blanks, tabs and line feeds separate words outside quotes...
        { "a\\ b\\tc\\nd\n", 0, -1, "[a|b|c|d]", "" },
        // ...and are part of the word inside them.
        { "'a\\ b\\tc\\nd'\n", 0, -1, "[a b\\x09c\\x0Ad]", "" },
        { "\\b\\f\\r\\v\\q\n", 0, -1, "[\\x08\\x0C\\x0D\\x0Bq]", "" },
        { "\\\"quoted\\' \\\\\n", 0, -1, "[\"quoted'|\\]", "" },
        // The character 0 ends the word's text where it stands.
        { "a\\0b c\n", 0, -1, "[a|c]", "" },
        // A quoted line feed joins two lines into one word; an escaped one, into one line.
        { "'a\nb' c\n", 0, -1, "[a\\x0Ab|c]", "" },
        { "a \\\nb\n", 0, -1, "[a|b]", "" },
        // Bytes are characters of the same value: no UTF-8 decoding.
        { "\xc3\xa9 \xff\n", 0, -1, "[\\xC3\\xA9|\\xFF]", "" },
        { "a\n\n\nb\n", 0, -1, "[a][b]", "" },
        // The words after the last line feed are a line like any other.
        { "a\nb", 0, -1, "[a][b]", "" },
        { "-P 9", 0, 9, "", "" },
        // A backslash that ends the input stands for nothing.
        { "x \\", 0, -1, "[x]", "" },
        // The uses of a flag count across lines: the form is reset once.
        { "-P 1\n-P 2\n", 0, 2, "", "warning: more than one -P flag in arglist\n" },
        // The first failing line decides; the later ones are still parsed.
        { "-Q\n-P 5\nw\n", -4, 5, "[w]", "unrecognized arg: -Q\n" },
        { "-P\n-Q\n", -3, -1, "", "you can't give -P %d just 0 params\nunrecognized arg: -Q\n" },
    };
    arg_form* form = wordsForm();
    for (const Row& row : rows) {
        std::string label = testing::PrintToString(row.input);
        Parsed parsed = parseStream(row.input, form);
        EXPECT_EQ(parsed.result, row.result) << label;
        EXPECT_EQ(sPort, row.port) << label;
        EXPECT_EQ(sWords, row.words) << label;
        EXPECT_EQ(parsed.err, row.err) << label;
    }
    CuArgParse2Dispose(form);
}

TEST(OptionStream, RequiredPositionalMayComeOnAnyLine)
{
    arg_form* form
        = CuArgParse2Init(0, L"-P %d", &sPort, L"port", L"%S:<Pixloc>", &sPixloc, L"Vistaloom url", nullptr);
    struct Row {
        std::string input;
        int result;
        std::string pixloc;
        std::string err;
    };
    const Row rows[] = {
        { "-P 1\nhttp://media/a\n", 0, "http://media/a", "" },
        { "-P 1\n\n", -3, "", "required arg <Pixloc> (Vistaloom url) not supplied\n" },
        { "one\ntwo\n", -4, "one", "extra arg: two\n" },
    };
    for (const Row& row : rows) {
        sPixloc = nullptr;
        Parsed parsed = parseStream(row.input, form);
        EXPECT_EQ(parsed.result, row.result) << row.input;
        EXPECT_EQ(sPixloc == nullptr ? "" : shown(sPixloc), row.pixloc) << row.input;
        EXPECT_EQ(parsed.err, row.err) << row.input;
        CuFree(sPixloc);
    }
    CuArgParse2Dispose(form);
}

// A quoted section left open at the end of the input is still open when the next
// stream parse begins.
TEST(OptionStream, OpenQuoteCarriesIntoTheNextStream)
{
    arg_form* form = wordsForm();
    EXPECT_EQ(parseStream("x 'open", form).result, 0);
    EXPECT_EQ(sWords, "[x|open]");
    EXPECT_EQ(parseStream("a b' c\n", form).result, 0);
    EXPECT_EQ(sWords, "[a b|c]");
    EXPECT_EQ(parseStream("a b\n", form).result, 0);
    EXPECT_EQ(sWords, "[a|b]");
    CuArgParse2Dispose(form);
}

TEST(OptionStream, LinesFillTheBufferUpToItsLastSlot)
{
    arg_form* form = wordsForm();
    struct Row {
        std::string input;
        std::string words;
    };
    const Row rows[] = {
        { std::string(255, 'a') + "\n", "[" + std::string(255, 'a') + "]" },
        { std::string(127, 'a') + " " + std::string(127, 'b') + "\n",
            "[" + std::string(127, 'a') + "|" + std::string(127, 'b') + "]" },
        // The most words a line can hold reach the collector together.
        { repeated("w ", 128) + "\n", "[w" + repeated("|w", 127) + "]" },
    };
    for (const Row& row : rows) {
        Parsed parsed = parseStream(row.input, form);
        EXPECT_EQ(parsed.result, 0);
        EXPECT_EQ(sWords, row.words);
        EXPECT_EQ(parsed.err, "");
    }
    CuArgParse2Dispose(form);
}

TEST(OptionStreamDeathTest, OverlongLineEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string inputs[] = {
        std::string(256, 'a') + "\n",
        std::string(127, 'a') + " " + std::string(127, 'b') + " c\n",
        repeated("w ", 129) + "\n",
    };
    for (const std::string& input : inputs) {
        EXPECT_EXIT(
            {
                arg_form* form = wordsForm();
                ByteStream stream(input);
                CuArgParse2(stream.file(), form);
            },
            testing::ExitedWithCode(1), "^input line too long\n$");
    }
}

// getc gives EOF forever after a read error: the parse must end there as at the end.
TEST(OptionStream, ReadErrorEndsTheInput)
{
    arg_form* form = wordsForm();
    FILE* directory = std::fopen("/", "r");
    ASSERT_NE(directory, nullptr);
    int result = -1;
    captured([&] { result = CuArgParse2(directory, form); });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(std::ferror(directory));
    std::fclose(directory);
    CuArgParse2Dispose(form);
}

TEST(OptionStream, DebugLinesShowEachLine)
{
    arg_form* form = wordsForm();
    arg_debug = 1;
    Parsed parsed = parseStream("a b\n\n", form);
    arg_debug = 0;
    EXPECT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.err,
        "ac=3: (hi) (a) (b) \n"
        "arg 1: (a)\n"
        "  arg_do: a b \n"
        "    : requested 999, got 2 args: a b \n"
        "ac=1: (hi) \n");
    CuArgParse2Dispose(form);
}

// The one-shot form builds, parses and frees: the values stay with the caller.
TEST(OptionFormOneShot, ParsesTheWordsOrStandardInput)
{
    std::wstring storage[] = { L"prog", L"-P", L"0x10" };
    wchar_t* words[] = { storage[0].data(), storage[1].data(), storage[2].data() };
    int result = 0;
    sPort = -1;
    CapturedOutput output
        = captured([&] { result = CuArgParse2(3, words, L"-P %d", &sPort, L"port", nullptr); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(sPort, 16);
    EXPECT_EQ(output.err, "");

    std::wstring fromStdin[] = { L"prog", L"-STDIN", L"third" };
    wchar_t* stdinWords[] = { fromStdin[0].data(), fromStdin[1].data(), fromStdin[2].data() };
    ByteStream input("-P 7\nhttp://media/x\n");
    FILE* savedStdin = stdin;
    stdin = input.file();
    sPort = -1;
    sPixloc = nullptr;
    output = captured([&] {
        result = CuArgParse2(2, stdinWords, L"-P %d", &sPort, L"port", L"%S", &sPixloc, L"url", nullptr);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(sPort, 7);
    ASSERT_NE(sPixloc, nullptr);
    EXPECT_EQ(shown(sPixloc), "http://media/x");
    CuFree(sPixloc);

    // With a third word, the words are parsed and standard input is left alone.
    ByteStream untouched("-P 8\n");
    stdin = untouched.file();
    output = captured([&] { result = CuArgParse2(3, stdinWords, L"-P %d", &sPort, L"port", nullptr); });
    EXPECT_EQ(std::ftell(untouched.file()), 0);
    stdin = savedStdin;
    EXPECT_EQ(result, -4);
    EXPECT_EQ(output.err, "unrecognized arg: -STDIN\n");
}

TEST(OptionFormOneShot, ImplausibleCountsAndFaultyListsGiveMinusOne)
{
    std::wstring prog = L"prog";
    wchar_t* words[] = { prog.data() };
    struct Row {
        int count;
        std::string err;
    };
    const Row rows[] = {
        { 0, "arg_parse: first arg to arg_parse (0) doesn't look like argc\n" },
        { -1, "arg_parse: first arg to arg_parse (-1) doesn't look like argc\n" },
        { 10001, "arg_parse: first arg to arg_parse (10001) doesn't look like argc\n" },
    };
    for (const Row& row : rows) {
        int result = 0;
        CapturedOutput output
            = captured([&] { result = CuArgParse2(row.count, words, L"-P %d", &sPort, L"port", nullptr); });
        EXPECT_EQ(result, -1) << row.count;
        EXPECT_EQ(output.err, row.err);
    }
    int result = 0;
    CapturedOutput output
        = captured([&] { result = CuArgParse2(1, words, L"-P %q%", &sPort, L"port", nullptr); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(output.err, "arg: bad format string (-P %q%)\n");
    output = captured([&] { result = CuArgParse2(1, words, L"-P %d", &sPort, L"port", nullptr); });
    EXPECT_EQ(result, 0);
}

} // namespace
