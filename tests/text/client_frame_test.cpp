// The clients' frame: the entry that decodes the command line, the program name, the
// parse with its usage texts and exit statuses, and the guarded work with its report.
// The frame ends the process on most paths and the program name is kept from the
// process's first call, so every run of the frame is a child process of its own.
#include "text/client_frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/exceptions.h"
#include "core/formatted_output.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"
#include "support/utf8_text.h"

namespace {

using fixture::readFileBytes;
using fixture::TemporaryDirectory;
using fixture::utf8;

struct Ended {
    int status; // the exit status; -1 when the child did not exit
    std::string out;
    std::string err;
};

// Runs `run` in a child whose standard output and error go to files; the child exits
// with what `run` returns unless the frame ends it first. An alarm bounds a child that hangs.
Ended inChild(const std::function<int()>& run)
{
    TemporaryDirectory folder;
    const std::string out = folder.path() + "/out";
    const std::string err = folder.path() + "/err";
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        alarm(20);
        if (std::freopen(out.c_str(), "w", stdout) == nullptr
            || std::freopen(err.c_str(), "w", stderr) == nullptr)
            _exit(120);
        std::exit(run());
    }
    int status = 0;
    if (child == -1 || waitpid(child, &status, 0) != child)
        return { -1, "", "" };
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFileBytes(out), readFileBytes(err) };
}

const wchar_t* const kDescription = L"does what a test asks.\n";
const std::string kUsage = "usage: frame-test [-h -P <port> -I <IP Address>]\n"
                           "  -P <port>               Media Generators port\n"
                           "  -h                      print this message\n"
                           "  -I <IP Address>         Media Generators IP Address\n";

// Parses the frame's words with a client's form of port, help and host.
void parseClientForm(Util::ClientFrame& frame)
{
    // clang-format off
    frame.Parse(CuArgParse2Init(0,
        L"", L"usage: %ls [-h -P <port> -I <IP Address>]", frame.Name(),
        L"-P %d:<port>", &frame.port, L"Media Generators port",
        L"-h", kArgFlag, &frame.help, L"print this message",
        L"-I %S:<IP Address>", &frame.host, L"Media Generators IP Address",
        nullptr));
    // clang-format on
}

// A frame over the words, parsed with the client's form.
struct ParsedFrame {
    explicit ParsedFrame(std::vector<std::wstring> given)
        : texts(std::move(given))
    {
        texts.insert(texts.begin(), L"/opt/kit/frame-test.bin");
        for (std::wstring& text : texts)
            words.push_back(text.data());
        frame.emplace(static_cast<int>(words.size()), words.data(), kDescription);
        parseClientForm(*frame);
    }

    std::vector<std::wstring> texts;
    std::vector<wchar_t*> words;
    std::optional<Util::ClientFrame> frame;
};

// The entry's record of what reached it.
std::vector<std::wstring> sReached;
std::vector<std::string> sUndecoded;

int recordingEntry(int count, wchar_t** words)
{
    for (int i = 0; i < count; ++i) {
        sReached.push_back(words[i]);
        const char* bytes = CuClientUndecodedWord(words[i]);
        sUndecoded.push_back(bytes != nullptr ? bytes : "(decoded)");
    }
    return 42;
}

} // namespace

TEST(ClientMain, TheEntryGetsEveryWordDecodedFromUtf8)
{
    char tool[] = "tool";
    char accented[] = "caf\xc3\xa9";
    char malformed[] = "\xff\xfe";
    char empty[] = "";
    char aboveBmp[] = "\xf0\x9f\x98\x80";
    char* words[] = { tool, accented, malformed, empty, aboveBmp };
    sReached.clear();
    sUndecoded.clear();
    EXPECT_EQ(CuClientMain(5, words, recordingEntry), 42);
    EXPECT_EQ(sReached, (std::vector<std::wstring> { L"tool", L"caf\u00e9", L"", L"", L"" }));
    // Only the words that did not decode keep their bytes; the empty word was empty.
    EXPECT_EQ(sUndecoded,
        (std::vector<std::string> { "(decoded)", "(decoded)", "\xff\xfe", "(decoded)", "\xf0\x9f\x98\x80" }));
    EXPECT_EQ(CuClientUndecodedWord(L""), nullptr) << "the bytes are forgotten once the entry returns";
}

TEST(ProgramName, IsTheLastComponentWithoutItsExtension)
{
    struct Row {
        const wchar_t* path;
        std::string name;
    };
    const Row rows[] = {
        { L"/usr/local/bin/cache-tool", "cache-tool" },
        { L"C:\\tools\\translate-tool.exe", "translate-tool" },
        { L"tools\\bin/depend-tool", "depend-tool" },
        { L"tool.a.b", "tool.a" },
        { L"name.", "name" },
        { L".hidden", "" },
        { L"plain", "plain" },
        { L"/usr/bin/", "" },
    };
    for (const Row& row : rows) {
        Ended ended = inChild([&] {
            CuPrintf(L"[%ls]", progName(row.path));
            return 0;
        });
        EXPECT_EQ(ended.out, "[" + row.name + "]") << utf8(row.path);
    }
}

TEST(ProgramName, IsKeptFromTheFirstCall)
{
    Ended ended = inChild([] {
        progName(L"/x/first.tool.exe");
        // Asked again, with the kept name or another path, the name stays as it was.
        CuPrintf(L"%ls %ls", progName(progName(L"ignored")), progName(L"/y/second"));
        return 0;
    });
    EXPECT_EQ(ended.out, "first.tool first.tool");
}

TEST(ClientFrame, ParseReturnsWithTheOptionsOrTheirDefaults)
{
    struct Row {
        std::vector<std::wstring> words;
        std::string shown;
    };
    const Row rows[] = {
        { {}, "frame-test 9878 127.0.0.1 0" },
        { { L"-P", L"1234", L"-I", L"10.0.0.1" }, "frame-test 1234 10.0.0.1 0" },
        { { L"-P", L"1" }, "frame-test 1 127.0.0.1 0" },
        { { L"-P", L"65535" }, "frame-test 65535 127.0.0.1 0" },
    };
    for (const Row& row : rows) {
        Ended ended = inChild([&] {
            ParsedFrame parsed(row.words);
            const Util::ClientFrame& frame = *parsed.frame;
            return parsed.frame->Run([&] {
                CuPrintf(L"%ls %d %ls %d", frame.Name(), frame.port, frame.host, frame.help);
                return 7;
            });
        });
        EXPECT_EQ(ended.status, 7) << row.shown;
        EXPECT_EQ(ended.out, row.shown);
        EXPECT_EQ(ended.err, "");
    }
}

TEST(ClientFrame, ABadCommandLineOrHelpShowsTheUsageAndEnds)
{
    struct Row {
        std::vector<std::wstring> words;
        std::string complaint; // before the usage listing on standard error
        int status;
    };
    const Row rows[] = {
        { { L"-h" }, "", 0 },
        { { L"-P", L"1", L"-h" }, "", 0 },
        { { L"-Q" }, "unrecognized arg: -Q\n", 1 },
        { { L"extra" }, "extra arg: extra\n", 1 },
        { { L"-P" }, "you can't give -P %d just 0 params\n", 1 },
        // A port that no connection can use is a bad value like any other.
        { { L"-P", L"0" }, "bad -P param\n", 1 },
        { { L"-P", L"65536" }, "bad -P param\n", 1 },
        { { L"-P", L"-9878" }, "bad -P param\n", 1 },
    };
    for (const Row& row : rows) {
        Ended ended = inChild([&] {
            ParsedFrame parsed(row.words);
            return 99; // the parse returned
        });
        std::string words;
        for (const std::wstring& word : row.words)
            words += utf8(word) + " ";
        EXPECT_EQ(ended.status, row.status) << words;
        EXPECT_EQ(ended.err, row.complaint + kUsage) << words;
        EXPECT_EQ(ended.out, "does what a test asks.\n") << words;
    }
}

TEST(ClientFrame, AFormThatWasNotBuiltEndsWithInternalError)
{
    Ended ended = inChild([] {
        wchar_t name[] = L"frame-test";
        wchar_t* words[] = { name };
        Util::ClientFrame frame(1, words, kDescription);
        frame.Parse(nullptr);
        return 99;
    });
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.out, "Internal Error\n");
    EXPECT_EQ(ended.err, "");
}

TEST(ClientFrame, RunReportsWhatLeavesTheWork)
{
    struct Row {
        const char* label;
        std::function<int()> work;
        int status;
        std::string out;
    };
    const Row rows[] = {
        { "a status", [] { return 5; }, 5, "" },
        { "output, then a status",
            [] {
                CuPrintf(L"done\n");
                return 0;
            },
            0, "done\n" },
        { "a library exception",
            []() -> int {
                CuPrintf(L"begun\n");
                throw Util::BaseException(L"it broke");
            },
            1, "begun\nframe-test failed because it broke\n" },
        { "a derived one",
            []() -> int { throw Util::SocketException(L"Error:111 Unable to connect socket"); }, 1,
            "frame-test failed because Error:111 Unable to connect socket\n" },
        { "any other", []() -> int { throw 3; }, 1,
            "frame-test failed because an unknown exception occurred\n" },
    };
    for (const Row& row : rows) {
        Ended ended = inChild([&] {
            ParsedFrame parsed({});
            int status = parsed.frame->Run(row.work);
            return status == row.status ? 0 : 100 + status;
        });
        EXPECT_EQ(ended.status, 0) << row.label;
        EXPECT_EQ(ended.out, row.out) << row.label;
        EXPECT_EQ(ended.err, "") << row.label;
    }
}

int hostPrintingEntry(int count, wchar_t** words)
{
    Util::ClientFrame frame(count, words, kDescription);
    parseClientForm(frame);
    return frame.Run([&] {
        CuPrintf(L"host %ls\n", frame.host);
        return 0;
    });
}

// An option's value that the entry could not decode would be the empty text in its place.
TEST(ClientFrame, AnUndecodedValueIsRefusedAsItsOptionsBeforeTheWork)
{
    struct Row {
        std::vector<std::string> words;
        int status;
        std::string out;
        std::string err;
    };
    const Row rows[] = {
        { { "-I", "127.0.0.1\xff" }, 1,
            "frame-test failed because The IP Address \"127.0.0.1\\xFF\" given with -I is not UTF-8 text\n",
            "" },
        { { "-I", "h\xf0\x9f\x98\x80" }, 1,
            "frame-test failed because The IP Address \"h\\xF0\\x9F\\x98\\x80\" given with -I holds U+1F600, "
            "which the program cannot take\n",
            "" },
        { { "-I", "a\xef\xbf\xbf" }, 1,
            "frame-test failed because The IP Address \"a\\xEF\\xBF\\xBF\" given with -I holds U+FFFF, "
            "which the program cannot take\n",
            "" },
        // Refused wherever it stands: a later value does not make it right.
        { { "-I", "\xff", "-I", "10.0.0.1" }, 1,
            "frame-test failed because The IP Address \"\\xFF\" given with -I is not UTF-8 text\n",
            "warning: more than one -I flag in arglist\n" },
        { { "-I", "10.0.0.1", "-I", "\xfe", "-I", "\xff" }, 1,
            "frame-test failed because The IP Address \"\\xFE\" given with -I is not UTF-8 text\n",
            "warning: more than one -I flag in arglist\nwarning: more than one -I flag in arglist\n" },
        // A number's is refused alike, before the evaluator could take it for the empty text.
        { { "-P", "\xff" }, 1,
            "frame-test failed because The port \"\\xFF\" given with -P is not UTF-8 text\n", "" },
        { { "-P", "\xff", "-P", "80" }, 1,
            "frame-test failed because The port \"\\xFF\" given with -P is not UTF-8 text\n",
            "warning: more than one -P flag in arglist\n" },
        { { "-I", "", "-P", "80" }, 0, "host \n", "" },
        // Help asked for beside such a value does not hide it.
        { { "-I", "\xff", "-h" }, 1,
            "frame-test failed because The IP Address \"\\xFF\" given with -I is not UTF-8 text\n", "" },
        { { "-h", "-P", "\xf0\x9f\x98\x80" }, 1,
            "frame-test failed because The port \"\\xF0\\x9F\\x98\\x80\" given with -P holds U+1F600, "
            "which the program cannot take\n",
            "" },
    };
    for (const Row& row : rows) {
        std::vector<std::string> texts = row.words;
        texts.insert(texts.begin(), "/opt/kit/frame-test.bin");
        std::vector<char*> words;
        for (std::string& text : texts)
            words.push_back(text.data());
        Ended ended = inChild(
            [&] { return CuClientMain(static_cast<int>(words.size()), words.data(), hostPrintingEntry); });
        EXPECT_EQ(ended.status, row.status) << row.out;
        EXPECT_EQ(ended.out, row.out);
        EXPECT_EQ(ended.err, row.err);
    }
}

// One character of each class that would end a report's line or act on a terminal.
struct Control {
    const char* label;
    std::string bytes;
    std::string shown;
};

const Control kControls[] = {
    { "a line feed", "\n", "\\x0A" },
    { "ESC", "\x1b", "\\x1B" },
    { "DEL", "\x7f", "\\x7F" },
    { "the backslash", "\\", "\\x5C" },
    { "NEL", "\xc2\x85", "\\xC2\\x85" },
    { "CSI", "\xc2\x9b", "\\xC2\\x9B" },
    { "OSC", "\xc2\x9d", "\\xC2\\x9D" },
    { "the line separator", "\xe2\x80\xa8", "\\xE2\\x80\\xA8" },
    { "the paragraph separator", "\xe2\x80\xa9", "\\xE2\\x80\\xA9" },
    { "RLO", "\xe2\x80\xae", "\\xE2\\x80\\xAE" },
    { "RLI", "\xe2\x81\xa7", "\\xE2\\x81\\xA7" },
};

// The parser's and the evaluator's complaints and the program name in the frame's
// reports show what was given, each on its one line.
TEST(ClientFrame, AComplaintShowsTheWordGivenOnOneLine)
{
    const std::string description = "does what a test asks.\n";
    for (const Control& c : kControls) {
        // A backslash separates the program's path, as '/' does.
        const std::string name = c.bytes == "\\" ? "test" : "frame" + c.shown + "test";
        struct Row {
            std::string name;
            std::vector<std::string> words;
            std::string out;
            std::string err;
        };
        const Row rows[] = {
            { "frame-test", { "-x" + c.bytes }, description,
                "unrecognized arg: -x" + c.shown + "\n" + kUsage },
            { "frame-test", { "p" + c.bytes }, description, "extra arg: p" + c.shown + "\n" + kUsage },
            { "frame-test", { "-P", "1x" + c.bytes + "5" },
                "expr: garbage in expression: 1[x]" + c.shown + "5\n" + description,
                "bad -P param\n" + kUsage },
            { "frame" + c.bytes + "test", { "-I", "\xff" },
                name + " failed because The IP Address \"\\xFF\" given with -I is not UTF-8 text\n", "" },
        };
        for (const Row& row : rows) {
            std::vector<std::string> texts = row.words;
            texts.insert(texts.begin(), "/opt/kit/" + row.name);
            std::vector<char*> words;
            for (std::string& text : texts)
                words.push_back(text.data());
            Ended ended = inChild([&] {
                return CuClientMain(static_cast<int>(words.size()), words.data(), hostPrintingEntry);
            });
            EXPECT_EQ(ended.status, 1) << c.label;
            EXPECT_EQ(ended.out, row.out) << c.label;
            EXPECT_EQ(ended.err, row.err) << c.label;
        }
    }
}

// U+FFFF is UTF-8 text, which the library's decoding keeps as its mark of bytes that form
// no character.
TEST(ClientText, TheFirstCharacterTheDecodingDoesNotTakeInTextThatIsUtf8ButForThem)
{
    struct Row {
        std::string bytes;
        char32_t first;
    };
    const Row rows[] = {
        { "vl://\xf0\x9f\x98\x80", 0x1F600 },
        { "caf\xc3\xa9 \xf0\x90\x80\x80 \xf4\x8f\xbf\xbf", 0x10000 },
        { "\xf4\x8f\xbf\xbf\xf0\x9f\x98\x80", 0x10FFFF },
        { "plain caf\xc3\xa9", 0 },
        { "", 0 },
        { "a\xef\xbf\xbf", 0xFFFF },
        { "\xf0\x9f\x98\x80\xef\xbf\xbf", 0x1F600 },
        { "\xef\xbf\xbf\xf0\x9f\x98\x80", 0xFFFF },
        { "\xef\xbf\xbe\xef\xbf\xbf", 0xFFFF }, // U+FFFE decodes
        // Not UTF-8 anywhere is no such character.
        { "\xf0\x9f\x98\x80\xff", 0 },
        { "\xef\xbf\xbf\xff", 0 },
        { "\xef\xbf", 0 },
        { "\xf0\x9f\x98\x80\xed\xa0\x80", 0 }, // a surrogate
        { "\xf0\x9f\x98", 0 },
        { "\xf0\x8f\xbf\xbf", 0 }, // overlong
        { "\xf4\x90\x80\x80", 0 }, // above U+10FFFF
        { "\xf5\x80\x80\x80", 0 },
    };
    for (const Row& row : rows)
        EXPECT_EQ(CuClientFirstUncarried(row.bytes.data(), row.bytes.size()), row.first) << row.bytes;
}

std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// How a refusal quotes the word of these command-line bytes: the quote of the text they
// decode to, or the one in the refusal of bytes that do not decode.
std::string quoteOf(const std::string& bytes)
{
    std::vector<char> copy(bytes.begin(), bytes.end());
    copy.push_back(0);
    char tool[] = "tool";
    char* words[] = { tool, copy.data() };
    static std::string quote;
    CuClientMain(2, words, [](int, wchar_t** given) {
        if (const char* undecoded = CuClientUndecodedWord(given[1])) {
            quote = utf8(CuClientUndecodedRefusal(L"w", undecoded, L"", L"x"));
            quote = quote.substr(7, quote.rfind('"') - 7); // 'The w "' ... '" ...'
        } else {
            quote = utf8(CuClientQuoted(given[1]));
        }
        return 0;
    });
    return quote;
}

// A report is cut at 16383 characters: a word quoted whole would push the reason out. A
// report is one line, and what reaches a terminal is text, whatever the word holds.
TEST(ClientText, AQuoteIsOneLineAndCutsALongWordBetweenItsCharacters)
{
    const std::string e = "\xc3\xa9"; // U+00E9
    const std::string eShown = "\\xC3\\xA9";
    const std::string smile = "\xf0\x9f\x98\x80"; // U+1F600
    const std::string smileShown = "\\xF0\\x9F\\x98\\x80";
    const std::string a40(40, 'a');
    struct Row {
        const char* label;
        std::string bytes;
        std::string quote;
    };
    const Row rows[] = {
        // Text that decodes, counted in characters.
        { "100 characters are quoted whole", repeated(e, 100), repeated(e, 100) },
        { "101 are cut to the first and last 40", repeated(e, 101),
            repeated(e, 40) + "..." + repeated(e, 40) },
        { "control characters and the backslash are escapes", "x;\n3 media deleted\r\x1b[2J\x7f\t\\x0A",
            "x;\\x0A3 media deleted\\x0D\\x1B[2J\\x7F\\x09\\x5Cx0A" },
        { "an escape counts as the one character it shows", "\n" + std::string(99, 'a') + "\x1b",
            "\\x0A" + std::string(39, 'a') + "..." + std::string(39, 'a') + "\\x1B" },
        // UTF-8 that holds U+FFFF or one above it, still counted in characters.
        { "100 characters above U+FFFF are quoted whole", repeated(smile, 100), repeated(smileShown, 100) },
        { "101 are cut between characters", "a" + repeated(e, 99) + "\xef\xbf\xbf",
            "a" + repeated(eShown, 39) + "..." + repeated(eShown, 39) + "\\xEF\\xBF\\xBF" },
        { "a long one keeps its last 40", std::string(16400, 'a') + smile,
            a40 + "..." + std::string(39, 'a') + smileShown },
        // Bytes that are not UTF-8, counted in bytes, never cut inside a whole character.
        { "100 bytes are quoted whole", "\xff" + repeated(e, 49) + "a",
            "\\xFF" + repeated(eShown, 49) + "a" },
        { "more bytes are cut after 40 bytes and before the last 40", "\xff" + repeated(e, 50) + "a",
            "\\xFF" + repeated(eShown, 19) + "..." + repeated(eShown, 19) + "a" },
        { "a four-byte character is not cut either", std::string(38, '\xff') + smile + std::string(60, 'a'),
            repeated("\\xFF", 38) + "..." + a40 },
        { "each byte that forms no character is one", std::string(101, '\xa9'),
            repeated("\\xA9", 40) + "..." + repeated("\\xA9", 40) },
        { "control bytes are escapes", "\x1b]0;x\x07\n\xff", "\\x1B]0;x\\x07\\x0A\\xFF" },
        { "the empty word", "", "" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(quoteOf(row.bytes), row.quote) << row.label;
    for (const Control& c : kControls)
        EXPECT_EQ(quoteOf("x;" + c.bytes + "3 media deleted"), "x;" + c.shown + "3 media deleted") << c.label;
}

TEST(ClientFrame, OutputThatCannotBeWrittenFailsTheRun)
{
    Ended ended = inChild([] {
        ParsedFrame parsed({});
        if (std::freopen("/dev/full", "w", stdout) == nullptr)
            return 120;
        return parsed.frame->Run([] {
            CuPrintf(L"lost\n");
            return 0;
        });
    });
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.err, "frame-test failed because Could not write to standard output\n");
}
