// Lines through the wide buffer: the CR-LF rule of writing, line ends and terminators
// of reading into a buffer and into a string, and formatted output.
#include "io/stream_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/streams.h"

namespace {

using fixture::FileLikeStream;

// The text left after one `ReadLine` call, paired with its result, so a whole sequence of calls
// compares in one expectation.
struct LineRead {
    std::wstring text;
    CuLong result;
};

bool operator==(const LineRead& a, const LineRead& b) { return a.text == b.text && a.result == b.result; }

// Used by gtest to print a `LineRead` on failure. Each wide character is narrowed by truncation,
// which keeps ASCII test texts readable.
void PrintTo(const LineRead& r, std::ostream* os)
{
    *os << "{\"" << std::string(r.text.begin(), r.text.end()) << "\", " << r.result << "}";
}

// Successive ReadLine calls into a buffer of n characters, until a call reports 0
// with nothing stored (or a bound, for rows that end otherwise).
std::vector<LineRead> linesIntoBuffer(FileLikeStream& source, CuLong n, const wchar_t* terminator, int calls)
{
    Util::StreamBuffer in(source, 0);
    std::vector<LineRead> reads;
    // `n + 1` slots filled with `'#'`, so characters a call did not overwrite stay visible. The
    // buffer is not reset between calls, so each call's own terminating NUL decides what is seen.
    std::vector<wchar_t> line(n + 1, L'#');
    for (int i = 0; i < calls; ++i) {
        CuLong result = in.ReadLine(line.data(), n, terminator);
        // The stored text is taken up to the first NUL in the buffer.
        reads.push_back({ line.data(), result });
    }
    return reads;
}

std::vector<LineRead> linesIntoString(FileLikeStream& source, const wchar_t* terminator, int calls)
{
    Util::StreamBuffer in(source, 0);
    std::vector<LineRead> reads;
    // Starts non-empty, so a call that returns without replacing the string shows `"old"`. The
    // empty-stream row expects `""`, meaning even a read at the end clears it.
    std::wstring line = L"old";
    for (int i = 0; i < calls; ++i) {
        CuLong result = in.ReadLine(line, terminator);
        reads.push_back({ line, result });
    }
    return reads;
}

} // namespace

TEST(StreamBufferLines, WritingFollowsTheCrlfRuleWithinEachCall)
{
    struct Row {
        const char* name;
        CuLong crlf;
        std::vector<std::wstring> writes; // each one Write call; "\x01" stands for WriteLine(NULL)
        std::string bytes;
    };
    // The CR check looks back only within one call. In `"x\r"` then `"\ny"`, the LF arrives in a
    // new call and gets its own CR, giving `"x\r\r\ny"`. An LF already after a CR gets none.
    const Row kRows[] = {
        { "plain line end", 0, { L"a", L"\x01" }, "a\n" },
        { "crlf line end", 1, { L"a", L"\x01" }, "a\r\n" },
        { "lone LF gets a CR", 1, { L"a\nb\r\nc" }, "a\r\nb\r\nc" },
        { "the CR of an earlier call does not count", 1, { L"x\r", L"\ny" }, "x\r\r\ny" },
        { "without the flag nothing is added", 0, { L"a\nb\r\nc" }, "a\nb\r\nc" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        FileLikeStream sink(Util::TypeAscii);
        // The flag is set on the stream, and the buffer writes CR LF only when it is set.
        sink.crlf = row.crlf;
        Util::StreamBuffer out(sink, 0);
        for (const std::wstring& text : row.writes) {
            if (text == L"\x01")
                out.WriteLine(L"", nullptr);
            else
                out.Write(text.c_str());
        }
        out.Flush();
        EXPECT_EQ(sink.bytes, row.bytes);
    }
}

TEST(StreamBufferLines, WriteLineAndCountedWrite)
{
    FileLikeStream sink(Util::TypeAscii);
    sink.crlf = 1;
    Util::StreamBuffer out(sink, 0);
    out.WriteLine(L"a", L"\n"); // the terminator follows the rule too
    out.WriteLine(L"b", L":");
    out.Write(L"c\0d\n", 4); // a counted write keeps its NULs
    // Null text writes nothing. `WriteLine(nullptr, nullptr)` writes only the line end. The
    // expected 12 bytes are `"a\r\n"` 3, `"b:"` 2, `"c\0d\r\n"` 5 and `"\r\n"` 2.
    out.Write(nullptr);
    out.WriteLine(nullptr, nullptr);
    out.Flush();
    EXPECT_EQ(sink.bytes, std::string("a\r\nb:c\0d\r\n\r\n", 12));
}

TEST(StreamBufferLines, ReadingIntoABuffer)
{
    struct Row {
        const char* name;
        std::string bytes;
        CuLong n;
        const wchar_t* terminator;
        std::vector<LineRead> reads;
    };
    // A result of 1 means a line end or terminator was consumed, and 0 means the call stopped
    // without one. With n = 4, `"abc\n"` first stores `"abc"` (n − 1 characters) and returns 0;
    // the next call consumes the LF alone. With `"<->"` and n = 4, the `'<'` of a partial match
    // fills the third slot, so `"ab<"` comes back with 0. In `"xaab"` the second `'a'` breaks the
    // match begun by the first and is not retried as a start, so `"ab"` is never found.
    const Row kRows[] = {
        { "LF, CR and CR LF each end one line", "a\r\nb\rc\n", 16, nullptr,
            { { L"a", 1 }, { L"b", 1 }, { L"c", 1 }, { L"", 0 } } },
        { "CR CR is two line ends", "a\r\rb", 16, nullptr, { { L"a", 1 }, { L"", 1 }, { L"b", 0 } } },
        { "a NUL after a CR is consumed", std::string("a\r\0b", 4), 16, nullptr,
            { { L"a", 1 }, { L"b", 0 } } },
        { "a NUL ends the text", std::string("ab\0cd\n", 6), 16, nullptr, { { L"ab", 0 }, { L"cd", 1 } } },
        { "the cut at n - 1", "abc\n", 4, nullptr, { { L"abc", 0 }, { L"", 1 }, { L"", 0 } } },
        { "a buffer of one character reads nothing", "abc\n", 1, nullptr, { { L"", 0 }, { L"", 0 } } },
        { "an empty terminator is none", "a\nb", 16, L"", { { L"a", 1 }, { L"b", 0 } } },
        { "the terminator replaces the line ends", "x:y", 16, L":", { { L"x", 1 }, { L"y", 0 } } },
        { "CR and LF are ordinary with a terminator", "a\r\nb;c", 16, L";",
            { { L"a\r\nb", 1 }, { L"c", 0 } } },
        { "a terminator of several characters is not kept", "one<->two", 16, L"<->",
            { { L"one", 1 }, { L"two", 0 } } },
        { "a broken match is not tried again as a start", "xaab", 16, L"ab", { { L"xaab", 0 } } },
        { "the stored part of a terminator counts against n", "ab<-x", 4, L"<->",
            { { L"ab<", 0 }, { L"-x", 0 } } },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        FileLikeStream source(Util::TypeAscii, row.bytes);
        EXPECT_EQ(
            linesIntoBuffer(source, row.n, row.terminator, static_cast<int>(row.reads.size())), row.reads);
    }
}

TEST(StreamBufferLines, ReadingIntoABufferOfNoRoomLeavesItUntouched)
{
    FileLikeStream source(Util::TypeAscii, "abc\n");
    Util::StreamBuffer in(source, 0);
    wchar_t line[2] = { L'#', L'#' };
    // A size of 0 returns 0 at once: the buffer is not written and the stream is never read.
    EXPECT_EQ(in.ReadLine(line, 0, nullptr), 0);
    EXPECT_EQ(line[0], L'#');
    EXPECT_EQ(source.reads, 0);
}

TEST(StreamBufferLines, ReadingIntoAString)
{
    struct Row {
        const char* name;
        std::string bytes;
        const wchar_t* terminator;
        std::vector<LineRead> reads;
    };
    const std::string longLine(3000, 'q');
    const std::wstring longWide(3000, L'q');
    // Unlike the buffer form, a last line without an end reports 1, and a NUL inside a line is
    // dropped rather than ending it. A NUL at the very start reports 0 with an empty string, yet
    // the next call goes on after it. In the last row the terminator starts at the 1023rd
    // character, so its characters fall on both sides of the piece boundary the row name refers
    // to.
    const Row kRows[] = {
        { "an empty stream", "", nullptr, { { L"", 0 } } },
        { "a last line without an end", "x\ny", nullptr, { { L"x", 1 }, { L"y", 1 }, { L"", 0 } } },
        { "the terminator", "x:y", L":", { { L"x", 1 }, { L"y", 1 }, { L"", 0 } } },
        { "a line longer than a piece", longLine + "\r\nz", nullptr,
            { { longWide, 1 }, { L"z", 1 }, { L"", 0 } } },
        { "a NUL inside a line drops out", std::string("ab\0cd\n", 6), nullptr,
            { { L"abcd", 1 }, { L"", 0 } } },
        { "a NUL at the start reports 0, and reading goes on", std::string("\0ab\n", 4), nullptr,
            { { L"", 0 }, { L"ab", 1 } } },
        { "a terminator across two pieces is not seen", std::string(1022, 'p') + "<->z", L"<->",
            { { std::wstring(1022, L'p') + L"<->z", 1 } } },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        FileLikeStream source(Util::TypeAscii, row.bytes);
        EXPECT_EQ(linesIntoString(source, row.terminator, static_cast<int>(row.reads.size())), row.reads);
    }
}

// Lines are read in whole runs from the read-ahead where it holds them; with one byte per
// read every character goes alone. Both must give the same lines, the same failures and
// the same last character, wherever a line end, a NUL or a multi-byte or broken sequence
// falls in a long line.
TEST(StreamBufferLines, RunsFromTheReadAheadReadAsSingleCharactersDo)
{
    // Line ends, a NUL, multi-byte UTF-8 sequences and sequences that are not valid UTF-8, each
    // moved to every place in a line.
    const std::string inserts[] = { "\n", "\r", "\r\n", std::string(1, '\0'), "\xC3\xA9", "\xE2\x82\xAC",
        "\xC0\x8A", "\xFF", "\xE2\x82" };
    const std::string plain = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    // Makes 60 calls, well past the end, so repeated end-of-stream results are compared too. A
    // room of 0 selects the string form of `ReadLine`. A throw is recorded as text, so the two
    // streams must fail on the same call with the same message, and `lastChar` must match after
    // every call.
    auto reads = [](FileLikeStream& source, CuLong room) {
        Util::StreamBuffer in(source, 0);
        std::vector<std::wstring> seen;
        std::vector<wchar_t> piece(room);
        std::wstring line;
        for (int i = 0; i < 60; ++i) {
            std::wstring outcome;
            try {
                CuLong result
                    = room > 0 ? in.ReadLine(piece.data(), room, nullptr) : in.ReadLine(line, nullptr);
                outcome = std::to_wstring(result) + L" " + (room > 0 ? std::wstring(piece.data()) : line);
            } catch (const Util::BaseException& e) {
                outcome = std::wstring(L"throws ") + e.what();
            }
            seen.push_back(outcome + L", last " + std::to_wstring(in.lastChar));
        }
        return seen;
    };
    for (CuLong type : { Util::TypeAscii, Util::TypeUTF8 }) {
        for (const std::string& insert : inserts) {
            // `at` runs from 0 to 40 inclusive, so the insert also lands before the first and
            // after the last character. A second line follows, so reading continues past the
            // insert.
            for (std::size_t at = 0; at <= plain.size(); ++at) {
                std::string bytes = plain.substr(0, at) + insert + plain.substr(at) + "\n" + plain;
                SCOPED_TRACE(testing::Message() << type << " at " << at << ": " << bytes);
                // A room of 5 forces cuts inside lines, while 1024 exceeds the whole text.
                for (CuLong room : { 0, 5, 1024 }) {
                    FileLikeStream whole(type, bytes);
                    FileLikeStream single = fixture::oneBytePerRead(type, bytes);
                    EXPECT_EQ(reads(whole, room), reads(single, room));
                }
            }
        }
    }
}

TEST(StreamBufferLines, LineEndsSplitAcrossReadsInEveryType)
{
    // Expected lines, traced: `"a"` (CR), `"b"` (CR), `""` (the second CR), `"c"` (CR LF as one
    // end), `"d"` with 1 although unterminated, then 0 at the end.
    const std::wstring text = L"a\rb\r\rc\r\nd";
    for (CuLong type : { Util::TypeBinary, Util::TypeAscii, Util::TypeUTF8, Util::TypeUTF8BOM,
             Util::TypeUTF16BE, Util::TypeUTF16LE }) {
        SCOPED_TRACE(type);
        FileLikeStream file(type);
        Util::StreamBuffer out(file, 0);
        out.Write(text.c_str());
        out.Flush();
        // One byte per read: the CR and what follows it arrive in separate refills.
        FileLikeStream source(type, file.bytes);
        // In the UTF-16 types a single character already spans two reads, so the check for an LF
        // after a CR must wait across refills.
        source.maxPerRead = 1;
        std::vector<LineRead> expected
            = { { L"a", 1 }, { L"b", 1 }, { L"", 1 }, { L"c", 1 }, { L"d", 1 }, { L"", 0 } };
        EXPECT_EQ(linesIntoString(source, nullptr, 6), expected);
    }
}

TEST(StreamBufferLines, ReadAllAppendsEverythingUpToTheEnd)
{
    // Big-endian pairs: 00 61 is `'a'`, 00 00 a NUL, 00 0D a CR and 00 62 `'b'`. `ReadAll` appends
    // all of them unchanged after `">"`, and `lastChar` is −1 at the end.
    FileLikeStream source(Util::TypeUTF16BE, std::string("\0a\0\0\0\r\0b", 8));
    Util::StreamBuffer in(source, 0);
    std::wstring text = L">";
    in.ReadAll(text);
    EXPECT_EQ(text, std::wstring(L">a\0\rb", 5));
    EXPECT_EQ(in.lastChar, -1);
}

TEST(StreamBufferLines, FormattedOutput)
{
    FileLikeStream sink(Util::TypeUTF8);
    sink.crlf = 1;
    Util::StreamBuffer out(sink, 0);
    // The result counts characters, not bytes: `"42-€\n"` is 5, though the euro sign takes 3 bytes
    // in UTF-8 and the LF becomes CR LF.
    EXPECT_EQ(out.Print(L"%d-%ls\n", 42, L"\u20AC"), 5);
    // The indent adds 3 spaces that the result does not count. A negative indent on the next line
    // adds none.
    EXPECT_EQ(out.IndentPrint(3, L"%hs", "x"), 1);
    EXPECT_EQ(out.IndentPrint(-2, L"y"), 1);
    EXPECT_EQ(Util::Printf(out, L"%c", 'z'), 1);
    out.Flush();
    EXPECT_EQ(sink.bytes, "42-\xE2\x82\xAC\r\n   xyz");
}

TEST(StreamBufferLines, FormattedOutputIsCutAt16383Characters)
{
    FileLikeStream sink(Util::TypeAscii);
    Util::StreamBuffer out(sink, 0);
    std::wstring longText(20000, L'w');
    // The result is negative when the text is cut, yet the first 16383 characters are still
    // written.
    EXPECT_LT(out.Print(L"%ls", longText.c_str()), 0);
    out.Flush();
    EXPECT_EQ(sink.bytes, std::string(16383, 'w'));
}
