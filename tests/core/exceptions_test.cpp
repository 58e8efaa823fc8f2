// The exception family: formatting into the message buffer, its limits and cuts, the
// move on copy, the subclasses, and the fallback texts when no buffer can be had.
#include "core/exceptions.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/error_registry.h"
#include "support/address_sanitizer.h"

namespace {

// The longest message the buffer keeps, in wide characters.
constexpr std::size_t kLongestMessage = 16383;

// The copy into a std::wstring lets EXPECT_EQ compare text, not pointers.
std::wstring textOf(const Util::BaseException& e) { return e.what(); }

// Compares without allocating, for a process whose heap is used up.
bool isFallback(const Util::BaseException& e)
{
    return std::wcscmp(e.what(), L"BaseException: No memory for exception message.") == 0;
}

// This variadic wrapper builds a va_list to reach the print overload that takes a file, a line and
// a va_list. va_end is paired with va_start.
void printWithFile(Util::BaseException& e, const char* file, CuLong line, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    e.print(file, line, fmt, args);
    va_end(args);
}

} // namespace

TEST(Exceptions, NewExceptionReportsNoMessage)
{
    Util::BaseException e;
    EXPECT_EQ(textOf(e), L"BaseException: No message.");
}

TEST(Exceptions, FormatAppendAndPrint)
{
    // The constructor formats printf-style into the message.
    Util::BaseException e(L"x=%d", 5);
    EXPECT_EQ(textOf(e), L"x=5");
    e.append(L" y");
    EXPECT_EQ(textOf(e), L"x=5 y");
    // %ls takes wide text, %hs narrow text and %u unsigned, all appended after the existing
    // message.
    e.append(L" %ls/%hs/%u", L"w\u00e9de", "narrow", 7u);
    EXPECT_EQ(textOf(e), L"x=5 y w\u00e9de/narrow/7");
    e.print(L"[%03d]", 4);
    EXPECT_EQ(textOf(e), L"[004]") << "print replaces the message";

    Util::BaseException later;
    later.append(L"first %d", 1);
    EXPECT_EQ(textOf(later), L"first 1") << "the first append makes the buffer";
}

TEST(Exceptions, FileAndLinePrefixUsesTheNamePart)
{
    struct Row {
        const char* file;
        CuLong line;
        const wchar_t* expected;
    };
    // The name after the last '/' or '\\' goes in the prefix, as "(name line) ". When nothing
    // follows the last separator, the whole path is kept. An empty path gives an empty name, and a
    // negative line keeps its sign.
    const Row rows[] = {
        { "src/core/Blob", 12, L"(Blob 12) bad" },
        { "C:\\dev\\a", 7, L"(a 7) bad" },
        { "a\\b/c.cpp", 5, L"(c.cpp 5) bad" },
        { "plain.cpp", 0, L"(plain.cpp 0) bad" },
        { "/abs/x", -3, L"(x -3) bad" },
        { "dir/sub/", 1, L"(dir/sub/ 1) bad" },
        { "/", 2, L"(/ 2) bad" },
        { "", 3, L"( 3) bad" },
    };
    for (const Row& row : rows) {
        Util::BaseException e(row.file, row.line, L"%ls", L"bad");
        EXPECT_EQ(textOf(e), row.expected) << "file '" << row.file << "'";
    }
    Util::BaseException e(L"old");
    printWithFile(e, "x/y.cpp", 40, L"done %d", 1);
    EXPECT_EQ(textOf(e), L"(y.cpp 40) done 1") << "the file-and-line print replaces the message";
}

TEST(Exceptions, FormatLongerThan511CharactersReplacesTheMessage)
{
    Util::BaseException e(L"built before");
    // A 511-character format is still accepted and appended after the existing text.
    std::wstring longest(511, L'f');
    e.append(longest.c_str());
    EXPECT_EQ(textOf(e), L"built before" + longest);

    std::wstring tooLong(512, L'f');
    // A 512-character format replaces the whole message, including "built before", with the fixed
    // text.
    e.append(tooLong.c_str());
    EXPECT_EQ(textOf(e), L"BaseException:: format string too long!");
    Util::BaseException fresh(tooLong.c_str());
    EXPECT_EQ(textOf(fresh), L"BaseException:: format string too long!");
}

TEST(Exceptions, MessageIsCutAt16383Characters)
{
    struct Row {
        std::size_t before;
        std::size_t added;
        std::size_t expected;
    };
    // The total is cut at 16383 characters, whichever call overflows it: 16380 + 10 keeps only 3
    // of the added characters. The long text goes in as a %ls argument, so the 511-character
    // format limit never applies here.
    const Row rows[] = {
        { 0, 16383, 16383 },
        { 0, 16384, 16383 },
        { 0, 40000, 16383 },
        { 16380, 10, 16383 },
        { 16382, 1, 16383 },
        { 16383, 1, 16383 },
        { 16383, 0, 16383 },
    };
    for (const Row& row : rows) {
        std::wstring before(row.before, L'b');
        std::wstring added(row.added, L'a');
        Util::BaseException e(L"%ls", before.c_str());
        e.append(L"%ls", added.c_str());
        std::wstring expected = (before + added).substr(0, row.expected);
        EXPECT_EQ(textOf(e), expected) << "before " << row.before << ", added " << row.added;
    }
    // A message filled to the limit still takes a new one.
    Util::BaseException full(L"%ls", std::wstring(50000, L'z').c_str());
    ASSERT_EQ(textOf(full).size(), kLongestMessage);
    full.print(L"short");
    EXPECT_EQ(textOf(full), L"short");
}

TEST(Exceptions, FailedFormattingKeepsTheTextAsItWas)
{
    // In the C locale an 8-bit text beyond ASCII cannot be widened; a lone '%' is no
    // conversion. glibc reports both as -1, like a cut, and leaves partial output.
    Util::BaseException e(L"kept");
    // Both failed appends leave "kept" untouched instead of keeping partial output.
    e.append(L" and %hs", "caf\xe9");
    EXPECT_EQ(textOf(e), L"kept");
    e.append(L" and more%");
    EXPECT_EQ(textOf(e), L"kept");
    // A later append that formats cleanly still works.
    e.append(L"!");
    EXPECT_EQ(textOf(e), L"kept!");
}

TEST(Exceptions, TextsAreArgumentsNotFormats)
{
    // The text is full of conversions, yet reset stores it as it is, without formatting.
    const wchar_t* peerText = L"no file 100%d %ls %n";
    Util::BaseException e;
    e.reset(peerText);
    EXPECT_EQ(textOf(e), peerText);

    // Passing what() as a %ls argument keeps its '%' signs literal when the text is carried into a
    // new exception.
    Util::BaseException rethrown(L"%ls", e.what());
    EXPECT_EQ(textOf(rethrown), peerText);

    // A registered text containing '%' is shown as written when PipeException looks up its code.
    ZrSDK_ErrorListEntry table[] = { { 1, L"50% of %ls done" }, { 0, nullptr } };
    CuLong base = CuErrListAdd(table);
    // A refused registration would return -1, so a base above 0 is required before it is used.
    ASSERT_GT(base, 0);
    Util::PipeException pipe(base + 1);
    EXPECT_EQ(textOf(pipe), L"50% of %ls done");
    // The class is freed so later tests see the registry as they expect it.
    CuErrListRemove(table);
}

TEST(Exceptions, CopyingMovesTheMessage)
{
    Util::BaseException source(L"the text");
    {
        // The copy takes the buffer, and the source reverts to the no-message text.
        Util::BaseException copy(source);
        EXPECT_EQ(textOf(copy), L"the text");
        EXPECT_EQ(textOf(source), L"BaseException: No message.");
        // Copying a copy moves the text on again.
        Util::BaseException second(copy);
        EXPECT_EQ(textOf(second), L"the text");
        EXPECT_EQ(textOf(copy), L"BaseException: No message.");
    }
    // The source owns nothing now and can take a new message of its own.
    source.print(L"again");
    EXPECT_EQ(textOf(source), L"again");

    Util::FileException file(L"f");
    Util::FileException fileCopy(file);
    EXPECT_EQ(textOf(fileCopy), L"f");
    EXPECT_EQ(textOf(file), L"BaseException: No message.");

    // PipeException copies its code, and its text stays the one looked up from that code.
    Util::PipeException pipe(2);
    Util::PipeException pipeCopy(pipe);
    EXPECT_EQ(pipeCopy.GetErrorCode(), 2);
    EXPECT_EQ(textOf(pipeCopy), L"File Not Found");
}

TEST(Exceptions, TextSurvivesThrowAndRethrow)
{
    std::wstring caught;
    try {
        try {
            // throw; rethrows the same object, so the appended text travels with it. The by-value
            // catch then copies it, which moves the message.
            throw Util::MessageException(L"bad header %ls", L"QMSG");
        } catch (Util::BaseException& inner) {
            inner.append(L" (seen)");
            throw;
        }
    } catch (Util::BaseException byValue) {
        caught = byValue.what();
    }
    EXPECT_EQ(caught, L"bad header QMSG (seen)");
}

TEST(Exceptions, SubclassesAreCaughtAsTheBase)
{
    // The generic lambda runs any thrower and returns the caught text, or a marker when nothing is
    // thrown.
    auto catchText = [](auto thrower) -> std::wstring {
        try {
            thrower();
        } catch (const Util::BaseException& e) {
            return e.what();
        }
        return L"nothing thrown";
    };
    EXPECT_EQ(catchText([] { throw Util::FileException(L"file %d", 1); }), L"file 1");
    EXPECT_EQ(catchText([] { throw Util::SocketException(L"socket %d", 2); }), L"socket 2");
    EXPECT_EQ(catchText([] { throw Util::MessageException(L"message %d", 3); }), L"message 3");
    EXPECT_EQ(catchText([] { throw Util::MutexException(L"mutex %d", 4); }), L"mutex 4");
    // PipeException takes its text from the code: 5 is "Disk Full".
    EXPECT_EQ(catchText([] { throw Util::PipeException(5); }), L"Disk Full");

    // A SocketException must not match the FileException handler placed first.
    try {
        throw Util::SocketException(L"refused");
    } catch (const Util::FileException&) {
        ADD_FAILURE() << "a socket failure caught as a file failure";
    } catch (const Util::SocketException& e) {
        EXPECT_EQ(textOf(e), L"refused");
    }
}

TEST(Exceptions, PipeExceptionCarriesTheCodeAndItsText)
{
    struct Row {
        CuLong code;
        const wchar_t* expected;
    };
    // -1 and the table gap 0x28 both give the unknown text.
    const Row rows[] = {
        { 2, L"File Not Found" },
        { 0, L"No Error" },
        { -1, L"Unknown error - Class: ffff Code:ffff" },
        { 0x28, L"Unknown error - Class: 0 Code:28" },
    };
    for (const Row& row : rows) {
        Util::PipeException e(row.code);
        EXPECT_EQ(e.GetErrorCode(), row.code);
        EXPECT_EQ(textOf(e), row.expected) << "code " << row.code;
    }

    // ThrowIfError does nothing for 0. For any other code it throws a PipeException carrying that
    // code.
    EXPECT_NO_THROW(Util::PipeException::ThrowIfError(0));
    try {
        Util::PipeException::ThrowIfError(3);
        ADD_FAILURE() << "code 3 did not throw";
    } catch (const Util::PipeException& e) {
        EXPECT_EQ(e.GetErrorCode(), 3);
        EXPECT_EQ(textOf(e), L"Can't Open File");
    }
}

TEST(Exceptions, WithoutMemoryTheFallbackTextStands)
{
    if (fixture::kUnderAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's allocator aborts instead of failing an allocation";
    // A distinct exit status marks a system where the data limit had no effect.
    constexpr int kLimitNotEnforced = 77;
    // The heap is used up only in a forked child, so the test process keeps its memory.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No new data pages from here on (a soft limit of 0 is exempt on Linux, 1 is
        // not); then use up what the heap still has, bounded in case the limit is off.
        struct rlimit limit;
        getrlimit(RLIMIT_DATA, &limit);
        const rlim_t saved = limit.rlim_cur;
        limit.rlim_cur = 1;
        setrlimit(RLIMIT_DATA, &limit);
        void* held = nullptr;
        std::size_t heldBytes = 0;
        // Each block stores the previous block's address in its first word, so the chain can later
        // be freed without any other memory.
        while (void* block = std::malloc(4096)) {
            *static_cast<void**>(block) = held;
            held = block;
            heldBytes += 4096;
            // The cap is 256 MiB, which stops the loop on systems that ignore the limit.
            if (heldBytes > (std::size_t { 256 } << 20))
                _exit(kLimitNotEnforced);
        }
        // Formatting now finds no memory and falls back to the fixed text.
        Util::BaseException formatted(L"x=%d", 5);
        if (!isFallback(formatted))
            _exit(1);
        // append and reset must also leave the fallback text in place rather than fail.
        formatted.append(L"more");
        formatted.reset(L"text");
        if (!isFallback(formatted))
            _exit(2);
        Util::BaseException plain;
        // With no memory, allocate must return false and leave the fallback text.
        if (plain.allocate() || !isFallback(plain))
            _exit(3);
        // The error code is kept even when its text cannot be stored.
        Util::PipeException pipe(2);
        if (pipe.GetErrorCode() != 2 || !isFallback(pipe))
            _exit(4);
        // Once memory is back the next print makes the buffer.
        limit.rlim_cur = saved;
        setrlimit(RLIMIT_DATA, &limit);
        while (held != nullptr) {
            void* next = *static_cast<void**>(held);
            std::free(held);
            held = next;
        }
        // With memory back, print builds the buffer and formats normally.
        formatted.print(L"y=%d", 6);
        if (textOf(formatted) != L"y=6")
            _exit(5);
        // _exit ends the child without running the test framework's teardown a second time.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A crash or signal in the child counts as a failure here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kLimitNotEnforced)
        GTEST_SKIP() << "this system does not enforce RLIMIT_DATA";
    // A non-zero status is the number of the child's check that failed.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed check's number";
}
