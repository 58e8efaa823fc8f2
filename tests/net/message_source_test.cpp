// The streaming writer: the bytes it writes against those of the message in memory,
// announced lengths held as contracts, and a failing stream that leaves the message
// visibly incomplete.
#include "net/message_source.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "io/stream_buffer.h"
#include "net/message.h"
#include "support/messages.h"
#include "support/streams.h"

namespace {

using fixture::FileLikeStream;
using fixture::thrown;
using Steps = std::function<void(Util::MessageSource&)>;

// What the writer puts on a stream with the given CR-LF flag, after the steps and its
// own destruction.
std::string streamed(const Steps& steps, CuLong crlf = 0)
{
    FileLikeStream sink(Util::TypeUTF8);
    sink.crlf = crlf;
    Util::StreamBuffer out(sink, 0);
    {
        // The writer lives in its own scope so that its destructor runs before the flush below;
        // destruction ends a message that is still open, so the end line reaches the buffer first.
        Util::MessageSource source(&out, L"Check", 3, 7);
        steps(source);
    }
    // Flushing only after the writer is gone sends whatever its destructor added, such as the
    // closing ":" line, to sink.bytes.
    out.Flush();
    return sink.bytes;
}

// The reference output: what Message::Send writes for the same CR-LF flag. No Flush is called here
// because Send flushes by itself.
std::string sent(const Util::Message& message, CuLong crlf)
{
    FileLikeStream sink(Util::TypeUTF8);
    sink.crlf = crlf;
    Util::StreamBuffer out(sink, 0);
    message.Send(&out);
    return sink.bytes;
}

} // namespace

TEST(MessageSource, WritesTheBytesOfTheMessageInMemoryForTheSameParameters)
{
    const std::string block = fixture::rawBytes(70000);
    // Command and version match the writer that streamed builds ("Check", 3, 7), so the header
    // lines agree and only the parameters can differ.
    Util::Message message(L"Check", 3, 7);
    message.AddBlockParam(L"big", block.data(), 70000);
    // The name and value hold a line end, CR, backslash, ':', '@' and non-ASCII characters;
    // whatever Send makes of them, the writer must produce the same bytes.
    message.AddParam(L"caf\u00e9", L"line\nbreak\r\\ and : @ \u20ac");
    message.AddDoubleParam(L"double", -2.5);
    message.AddBlockParam(L"empty", "", 0);
    message.AddFlagParam(L"flag", true);
    // INT_MIN is spelled as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
    message.AddIntParam(L"int", -2147483647 - 1);
    message.AddParam(L"text", L"");

    // Added in order of name, as the message sends them; the big block in uneven pieces.
    Steps steps = [&](Util::MessageSource& source) {
        // After this header the writer expects exactly 70000 data bytes before any other call.
        source.AddBlockParamHeader(L"big", 70000);
        // Pieces start at 0, 9999, …, 69993: seven pieces of 9999 bytes and a last piece of
        // min(9999, 70000 - 69993) = 7 bytes, which together make 70000.
        for (std::size_t at = 0; at < block.size(); at += 9999)
            source.WriteParamData(
                block.data() + at, static_cast<CuLong>(std::min<std::size_t>(9999, 70000 - at)));
        source.AddParam(L"caf\u00e9", L"line\nbreak\r\\ and : @ \u20ac");
        source.AddDoubleParam(L"double", -2.5);
        source.AddBlockParam(L"empty", "", 0);
        source.AddFlagParam(L"flag", true);
        source.AddIntParam(L"int", -2147483647 - 1);
        source.AddParam(std::wstring(L"text"), std::wstring());
    };
    // Both stream kinds are checked because on a CR-LF stream only some lines get CR LF; the
    // writer has to make the same choice, line by line, as Send.
    for (CuLong crlf : { 0, 1 }) {
        SCOPED_TRACE(crlf ? "CR LF stream" : "LF stream");
        // Comparing hex strings makes a mismatch print every byte, NULs and line ends included.
        EXPECT_EQ(fixture::toHex(streamed(steps, crlf)), fixture::toHex(sent(message, crlf)));
    }
}

TEST(MessageSource, KeepsTheOrderOfTheCallsAndWritesTheTextsOfItsOwnKinds)
{
    // Unlike the message in memory, the writer keeps the order of the calls and keeps "b" twice.
    EXPECT_EQ(streamed([](Util::MessageSource& source) {
        source.AddParam(L"b", L"1");
        source.AddParam(L"a", L"2");
        source.AddParam(L"b", L"3");
        // The largest unsigned 32-bit value is written in full, not as a negative number.
        source.AddUIntParam(L"u", 4294967295u);
        source.AddIntArrayParam(L"list", { 1, -2, 3 });
        // An empty int array still writes its line, "none:" with nothing after the colon.
        source.AddIntArrayParam(L"none", {});
        // A file header is name@length@file name; a space in the file name is allowed.
        source.AddFileParamHeader(L"doc", L"sub/a b.txt", 3);
        // The data follows the header with no line end of its own, so the next header starts right
        // after it: "xyznothing@…".
        source.WriteParamData("xyz", 3);
        // A file of length 0 needs no WriteParamData; destroying the writer then closes the
        // message with ":\n".
        source.AddFileParamHeader(L"nothing", L"/empty", 0);
    }),
        "QMSG2.0 Check 3.7\nb:1\na:2\nb:3\nu:4294967295\nlist:1,-2,3\nnone:\n"
        "doc@3@sub/a b.txt\nxyz"
        "nothing@0@/empty\n:\n");
}

TEST(MessageSource, NothingLeavesBeforeTheEndAndTheEndIsFlushedOnce)
{
    FileLikeStream sink(Util::TypeUTF8);
    Util::StreamBuffer out(sink, 0);
    Util::MessageSource source(&out, L"Ping", 1, 0);
    source.AddParam(L"a", L"1");
    // Adding a parameter writes nothing to the sink: the output stays buffered until the end.
    EXPECT_EQ(sink.bytes, "");
    // The end line is added and everything goes to the sink in a single write.
    source.EndMessage();
    EXPECT_EQ(sink.bytes, "QMSG2.0 Ping 1.0\na:1\n:\n");
    EXPECT_EQ(sink.writes, 1);
    // A second EndMessage does nothing and causes no second flush.
    source.EndMessage();
    EXPECT_EQ(sink.writes, 1);
}

// Each row: steps that end in a refused call, the text of the refusal, and the bytes
// on the stream afterwards (the writer destroyed, which ends an open message).
TEST(MessageSource, AnnouncedLengthsAndTheOrderOfCallsAreContracts)
{
    // Every row's output starts with the header; it is present even when the first step is
    // refused.
    const std::string kHeader = "QMSG2.0 Check 3.7\n";
    struct Row {
        const char* name;
        Steps steps;
        std::wstring refusal;
        std::string bytes;
    };
    const Row kRows[] = {
        { "more bytes than announced",
            [](Util::MessageSource& s) {
                // Four of ten bytes are accepted. Seven more would make eleven, so that call is
                // refused as a whole, and none of its bytes appear in the row's output.
                s.AddBlockParamHeader(L"b", 10);
                s.WriteParamData("abcd", 4);
                // Because data is still missing, the writer's destruction adds no end line: the
                // output stops at "abcd".
                s.WriteParamData("efghijk", 7);
            },
            L"Too many bytes written to param.", "b@10\nabcd" },
        { "a count below 0",
            [](Util::MessageSource& s) {
                s.AddBlockParamHeader(L"b", 10);
                s.WriteParamData("abcd", -1);
            },
            L"Illegal byte count -1 for param data: a count is 0 or more.", "b@10\n" },
        { "data after a header of length 0",
            [](Util::MessageSource& s) {
                // A header of length 0 leaves nothing to write, so any data is refused. The
                // message is complete, and destruction adds ":\n".
                s.AddBlockParamHeader(L"b", 0);
                s.WriteParamData("a", 1);
            },
            L"Param write not expected.", "b@0\n:\n" },
        { "data with no header", [](Util::MessageSource& s) { s.WriteParamData("", 0); },
            L"Param write not expected.", ":\n" },
        { "a parameter while data is missing",
            [](Util::MessageSource& s) {
                // Only 3 of 5 announced bytes have arrived, so the text parameter is refused and
                // "t:v" is never written.
                s.AddFileParamHeader(L"f", L"x", 5);
                s.WriteParamData("abc", 3);
                s.AddParam(L"t", L"v");
            },
            L"Illegal attempt to add param before all file param data written.", "f@5@x\nabc" },
        { "the end while data is missing",
            [](Util::MessageSource& s) {
                s.AddBlockParamHeader(L"b", 5);
                // The refused end writes no end line, and neither does the destructor, because the
                // data is still missing.
                s.EndMessage();
            },
            L"Message ended before all param data written.", "b@5\n" },
        { "a parameter after the end",
            [](Util::MessageSource& s) {
                // The second EndMessage is accepted silently; only the AddIntParam after it is
                // refused, and a single ":\n" is written.
                s.EndMessage();
                s.EndMessage();
                s.AddIntParam(L"n", 1);
            },
            L"Illegal attempt to add param to an ended message.", ":\n" },
        { "a block header below 0", [](Util::MessageSource& s) { s.AddBlockParamHeader(L"b", -1); },
            L"Illegal param length -1: a length is 0 or more.", ":\n" },
        { "a file header below 0", [](Util::MessageSource& s) { s.AddFileParamHeader(L"f", L"x", -5); },
            L"Illegal param length -5: a length is 0 or more.", ":\n" },
        { "a block below 0", [](Util::MessageSource& s) { s.AddBlockParam(L"b", "x", -1); },
            L"Illegal param length -1: a length is 0 or more.", ":\n" },
        { "a name with a line end", [](Util::MessageSource& s) { s.AddParam(L"a\nb:c", L"v"); },
            L"Illegal param name: a\nb:c", ":\n" },
        { "a name with ':'", [](Util::MessageSource& s) { s.AddBlockParamHeader(L"a:b", 1); },
            L"Illegal param name: a:b", ":\n" },
        { "a name with '@'", [](Util::MessageSource& s) { s.AddParam(L"a@1", L"v"); },
            L"Illegal param name: a@1", ":\n" },
        { "a file name with a line end",
            [](Util::MessageSource& s) { s.AddFileParamHeader(L"f", L"x\ny:z", 1); },
            L"Illegal file name: x\ny:z", ":\n" },
        { "a file name with a CR", [](Util::MessageSource& s) { s.AddFileParamHeader(L"f", L"x\r", 1); },
            L"Illegal file name: x\r", ":\n" },
    };
    // Each row gets a new writer from streamed. The refusal is caught inside the steps, so
    // streamed still destroys the writer and flushes, and the bytes after a refusal can be
    // compared.
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        fixture::Thrown refusal;
        std::string bytes
            = streamed([&](Util::MessageSource& source) { refusal = thrown([&] { row.steps(source); }); });
        EXPECT_EQ(refusal.kind, "BaseException");
        EXPECT_EQ(refusal.text, row.refusal);
        EXPECT_EQ(bytes, kHeader + row.bytes);
    }
}

TEST(MessageSource, ARefusedCallChangesNothing)
{
    EXPECT_EQ(streamed([](Util::MessageSource& source) {
        // After the refused calls the writer is in the same state as before them: 6 bytes are
        // still owed, and the message is still open.
        source.AddBlockParamHeader(L"b", 10);
        source.WriteParamData("abcd", 4);
        EXPECT_EQ(
            thrown([&] { source.WriteParamData("efghijk", 7); }).text, L"Too many bytes written to param.");
        EXPECT_EQ(thrown([&] { source.EndMessage(); }).text, L"Message ended before all param data written.");
        // 4 + 6 = 10, the announced length, so the data is complete and the next parameter is
        // accepted.
        source.WriteParamData("efghij", 6);
        source.AddParam(L"after", L"1");
    }),
        "QMSG2.0 Check 3.7\nb@10\nabcdefghij"
        "after:1\n:\n");
}

// The pending output of a failed flush is lost: an end line after it would make the
// message look complete.
TEST(MessageSource, AfterTheStreamFailsNothingMoreIsWritten)
{
    struct Row {
        const char* name;
        Steps failing;
    };
    const Row kRows[] = {
        { "inside announced data",
            [](Util::MessageSource& s) {
                s.AddBlockParamHeader(L"b", 40000);
                // The failure is expected during these steps, so the writer must pass 40000 data
                // bytes to the failing sink before the message ends.
                s.WriteParamData(fixture::rawBytes(40000).data(), 40000);
            } },
        { "in a text parameter",
            [](Util::MessageSource& s) {
                // 2000 lines of "t:0123456789\n", 13 bytes each, make 26000 bytes; the sink is
                // written, and fails, before the end.
                for (int i = 0; i < 2000; ++i)
                    s.AddParam(L"t", L"0123456789");
            } },
        { "at the end", [](Util::MessageSource& s) { s.EndMessage(); } },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        FileLikeStream sink = fixture::failingAfter(Util::TypeUTF8, 10);
        Util::StreamBuffer out(sink, 0);
        {
            Util::MessageSource source(&out, L"Check", 3, 7);
            // The failure raised by the stream reaches the caller with the stream's own text.
            EXPECT_EQ(thrown([&] { row.failing(source); }).text, L"write failed");
            sink.writeBudget = -1;
            const std::wstring kFailed = L"Message write failed earlier: the message is incomplete.";
            // Each call after the failure is refused with the writer's own text, not the stream's,
            // so the writer itself blocks further output.
            EXPECT_EQ(thrown([&] { source.AddParam(L"t", L"v"); }).text, kFailed);
            EXPECT_EQ(thrown([&] { source.WriteParamData("x", 1); }).text, kFailed);
            EXPECT_EQ(thrown([&] { source.EndMessage(); }).text, kFailed);
        }
        out.Flush();
        // Neither the final flush nor the writer's destruction puts anything on the sink, not even
        // the header of the "at the end" row.
        EXPECT_EQ(sink.bytes, "");
    }
}

// The sanitizers fail the run if the writer kept, leaked or freed twice a caller's buffer.
TEST(MessageSource, AddBlockPtrParamFreesTheBufferOnlyWhenTheCallSucceeds)
{
    std::string bytes = streamed([](Util::MessageSource& source) {
        void* buffer = CuMalloc(3);
        std::memcpy(buffer, "abc", 3);
        // Accepted calls take the buffer over, whether its length is 3 or 0. The refused call with
        // length -1 leaves the buffer with the caller, who frees it. This differs from
        // Message::AddBlockPtrParam, which frees the buffer for any length.
        source.AddBlockPtrParam(L"b", buffer, 3);
        source.AddBlockPtrParam(L"none", CuMalloc(1), 0);
        void* kept = CuMalloc(1);
        EXPECT_EQ(thrown([&] { source.AddBlockPtrParam(L"bad", kept, -1); }).kind, "BaseException");
        CuFree(kept);
    });
    // The refused "bad" parameter leaves no trace in the output.
    EXPECT_EQ(bytes, "QMSG2.0 Check 3.7\nb@3\nabcnone@0\n:\n");
}

TEST(MessageSource, TheMessageInMemoryReadsAStreamedFileAsABlock)
{
    std::string bytes = streamed([](Util::MessageSource& source) {
        source.AddFileParamHeader(L"doc", L"dir/report.txt", 5);
        // Five announced bytes arrive in two writes, 2 + 3.
        source.WriteParamData("he", 2);
        source.WriteParamData("llo", 3);
        source.AddParam(L"t", L"v");
    });
    FileLikeStream wire(Util::TypeUTF8, bytes);
    Util::StreamBuffer in(wire, 0);
    // The message in memory reads the streamed bytes; the "t" line after the data is found because
    // the reader takes exactly the announced 5 bytes.
    Util::Message message(&in);
    CuLong length = 0;
    // The file parameter comes back as a block holding the data itself.
    const unsigned char* block = message.GetParamAsBlock(L"doc", length);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), length), "hello");
    EXPECT_STREQ(message.GetParam(L"t"), L"v");
}

// The reader splits the header at white space and a parameter line at ':' and '@',
// ends lines at CR or LF, and ends the message at a line ":" alone: a command or name
// that holds them would forge parameters or a second message. Both writers refuse it
// before they write anything of it.
TEST(MessageSource, BothWritersRefuseACommandOrNameThatTheReaderWouldSplit)
{
    struct Row {
        std::wstring command;
        std::wstring name;
        std::wstring refusal;
    };
    // Written as is, this command would make the header line "Put 1.0", a forged "admin:1"
    // parameter, an end line, and the start of a second message.
    const std::wstring kInjected = L"Put 1.0\nadmin:1\n:\nQMSG2.0 Other";
    const Row kRows[] = {
        { L"", L"n", L"Illegal command: " },
        { kInjected, L"n", L"Illegal command: " + kInjected },
        { L"a b", L"n", L"Illegal command: a b" },
        { L"a\tb", L"n", L"Illegal command: a\tb" },
        { L"a\rb", L"n", L"Illegal command: a\rb" },
        { L"a\fb", L"n", L"Illegal command: a\fb" },
        { L"Put", L"", L"Illegal param name: " },
        { L"Put", L"a:b", L"Illegal param name: a:b" },
        { L"Put", L"a@1", L"Illegal param name: a@1" },
        { L"Put", L"a\rb", L"Illegal param name: a\rb" },
        { L"Put", L"admin\n:", L"Illegal param name: admin\n:" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(fixture::narrow(row.refusal));
        // rfind with position 0 tests for a prefix; it tells rows refused for their command from
        // rows refused for a name.
        bool commandRefused = row.refusal.rfind(L"Illegal command", 0) == 0;

        Util::Message message(row.command.c_str(), 1, 0);
        // The bad name is put between "a" and "z". The empty wire below shows that Send checks
        // every part before writing anything, instead of stopping after "a:first".
        message.AddParam(L"a", L"first");
        message.AddParam(row.name, L"v");
        message.AddParam(L"z", L"last");
        FileLikeStream wire(Util::TypeUTF8);
        Util::StreamBuffer out(wire, 0);
        fixture::Thrown refusal = thrown([&] { message.Send(&out); });
        EXPECT_EQ(refusal.kind, "BaseException");
        EXPECT_EQ(refusal.text, row.refusal);
        out.Flush();
        EXPECT_EQ(wire.bytes, "");

        FileLikeStream streamedWire(Util::TypeUTF8);
        Util::StreamBuffer streamedOut(streamedWire, 0);
        refusal = thrown([&] {
            // A refused command throws from the constructor, so no writer exists, no destructor
            // runs, and not even the header is written.
            Util::MessageSource source(&streamedOut, row.command.c_str(), 1, 0);
            source.AddParam(row.name.c_str(), L"v");
        });
        EXPECT_EQ(refusal.kind, "BaseException");
        EXPECT_EQ(refusal.text, row.refusal);
        streamedOut.Flush();
        // For a refused name the header is already out, and the writer's destruction closes the
        // message, giving a valid empty message.
        EXPECT_EQ(streamedWire.bytes, commandRefused ? "" : "QMSG2.0 Put 1.0\n:\n");
    }
}
