// The wide-character runtime layer against the real system: files in a temporary folder,
// the shell, stderr, and python3's time texts as the reference.
#include "core/wide_runtime.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/captured_output.h"
#include "support/program_output.h"
#include "support/temporary_directory.h"

namespace {

using fixture::captured;
using fixture::CapturedOutput;
using fixture::ProgramOutput;
using fixture::TemporaryDirectory;

// Copies each char into one wchar_t by value, which agrees with a UTF-8 decoding only for ASCII
// text.
std::wstring widened(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Uses stat, so any kind of entry counts, and a link counts only when its target exists.
bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// A path of exactly `total` characters under base: directories of 200 characters are
// made on the way, so that the last name stays within the system's 255 for one name.
std::string longPathUnder(const std::string& base, std::size_t total)
{
    std::string path = base;
    // Each pass adds 201 characters, a slash and a 200-character directory, while more than 256
    // remain. For a 20-character base and a total of 1024, the path grows to 221, 422, 623 and
    // 824, and then stops with 200 left.
    while (total - path.size() > 256) {
        path += "/" + std::string(200, 'd');
        // The result of mkdir is not checked, so a directory left over from an earlier call does
        // not stop the walk.
        mkdir(path.c_str(), 0755);
    }
    // The last name takes what remains less its slash. The loop ends with at most 256 left, so the
    // name has at most 255 characters: 199 in the trace above.
    return path + "/" + std::string(total - path.size() - 1, 'f');
}

// Tests that change the working directory or the umask put them back.
class WideRuntimeFiles : public ::testing::Test {
protected:
    // Saves the working directory before the test body runs. TearDown runs before mDir is
    // destroyed, so the process leaves the temporary folder before it is removed.
    void SetUp() override { ASSERT_NE(getcwd(mSavedCwd, sizeof mSavedCwd), nullptr); }
    void TearDown() override { ASSERT_EQ(chdir(mSavedCwd), 0); }

    TemporaryDirectory mDir;

private:
    // getcwd fails on a longer directory, and the assertion in SetUp then stops the test.
    char mSavedCwd[4096];
};

class UmaskZero {
public:
    // umask returns the previous mask while setting zero. The destructor puts that mask back, so
    // file modes in the scope are exactly the ones the layer asks for.
    UmaskZero()
        : mSaved(umask(0))
    {
    }
    ~UmaskZero() { umask(mSaved); }

private:
    mode_t mSaved;
};

} // namespace

TEST_F(WideRuntimeFiles, PathOf1023CharactersReachesTheSystem)
{
    std::string path = longPathUnder(mDir.path(), 1024);
    // Removing one character gives 1023 in all, and the last name is one character shorter than
    // longPathUnder made it.
    path.pop_back();
    // The rename target has the same length and differs only in its last character.
    std::string renamed = path.substr(0, path.size() - 1) + "g";
    ASSERT_EQ(path.size(), 1023u);
    std::wstring widePath = widened(path);
    std::wstring wideRenamed = widened(renamed);

    // With the next test, this shows that 1023 characters are taken while 1024 are refused.
    FILE* file = wfopen(widePath.c_str(), L"w");
    ASSERT_NE(file, nullptr) << std::strerror(errno);
    std::fclose(file);
    EXPECT_TRUE(exists(path));
    EXPECT_EQ(waccess(widePath.c_str(), F_OK), 0);
    struct stat info;
    EXPECT_EQ(wcstat(widePath.c_str(), &info), 0);
    int fd = wopen(widePath.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(wrename(widePath.c_str(), wideRenamed.c_str()), 0);
    EXPECT_TRUE(exists(renamed));
    EXPECT_EQ(wremove(wideRenamed.c_str()), 0);
    EXPECT_FALSE(exists(renamed));

    // The file was renamed and then removed, so the same long name is free again for a directory.
    EXPECT_EQ(wmkdir(widePath.c_str()), 0);
    EXPECT_EQ(wchdir(widePath.c_str()), 0);
    // Leaves the new directory before removing it. TearDown later returns to the saved directory.
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(wrmdir(widePath.c_str()), 0);
    EXPECT_FALSE(exists(path));
}

TEST_F(WideRuntimeFiles, LongerOrNullPathIsRefusedBeforeTheSystem)
{
    // The path is 1024 characters, one more than the layer takes.
    std::string path = longPathUnder(mDir.path(), 1024);
    // The system itself takes this path: the refusal is the layer's own.
    FILE* direct = std::fopen(path.c_str(), "w");
    ASSERT_NE(direct, nullptr);
    std::fclose(direct);
    std::wstring tooLong = widened(path);
    std::wstring fine = mDir.widePath() + L"/fine";
    // The mode is also 1024 characters: "w" followed by 1023 'b's.
    std::wstring longMode = L"w" + std::wstring(1023, L'b');
    // The refused wfreopen calls are given this stream, which must still be writable afterwards.
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    struct stat info;

    // Each call answers true when it failed the way the layer reports failure; the
    // mode row gets the long mode in place of the long path.
    struct Call {
        const char* name;
        std::function<bool(const wchar_t*)> refused;
        bool takesMode = false;
    };
    // Thirteen calls, each run below with all four arguments, make 52 checks.
    const std::vector<Call> calls = {
        { "wfopen", [](const wchar_t* p) { return wfopen(p, L"w") == nullptr; } },
        { "wfopen mode", [&](const wchar_t* m) { return wfopen(fine.c_str(), m) == nullptr; }, true },
        { "wfsopen", [](const wchar_t* p) { return wfsopen(p, L"w", 0) == nullptr; } },
        { "wfreopen", [&](const wchar_t* p) { return wfreopen(p, L"w", stream) == nullptr; } },
        { "wchdir", [](const wchar_t* p) { return wchdir(p) == -1; } },
        { "wremove", [](const wchar_t* p) { return wremove(p) == -1; } },
        { "wrmdir", [](const wchar_t* p) { return wrmdir(p) == -1; } },
        { "waccess", [](const wchar_t* p) { return waccess(p, F_OK) == -1; } },
        { "wcstat", [&](const wchar_t* p) { return wcstat(p, &info) == -1; } },
        { "wopen", [](const wchar_t* p) { return wopen(p, O_RDONLY) == -1; } },
        { "wrename from", [&](const wchar_t* p) { return wrename(p, fine.c_str()) == -1; } },
        { "wrename to", [&](const wchar_t* p) { return wrename(fine.c_str(), p) == -1; } },
        { "wmkdir", [](const wchar_t* p) { return wmkdir(p) == -1; } },
    };
    // Gives wrename a real source and target. If a refused call had acted on the file, the check
    // at the end would catch it.
    FILE* fineFile = std::fopen((mDir.path() + "/fine").c_str(), "w");
    ASSERT_NE(fineFile, nullptr);
    std::fclose(fineFile);

    // The limit counts the bytes the system would get: 400 characters of three bytes
    // each are too many.
    std::wstring tooManyBytes = mDir.widePath() + L"/" + std::wstring(400, L'\u4E2D');
    // 400 characters of three UTF-8 bytes each give 1200 bytes, but the character count stays
    // under 1024.
    ASSERT_LT(tooManyBytes.size(), 1024u);
    // 512 characters of two bytes each plus "w" give 513 characters but 1025 bytes.
    std::wstring modeOfTooManyBytes = L"w" + std::wstring(512, L'\u00E9');
    // U+FFFF has no UTF-8 that the library reads back.
    std::wstring noBytes = mDir.widePath() + L"/fine\uFFFF";
    struct Argument {
        const wchar_t* path;
        const wchar_t* mode;
        int error;
    };
    // Each row pairs a bad path with a bad mode of the same kind and the errno every call must
    // report.
    const std::vector<Argument> arguments = {
        { tooLong.c_str(), longMode.c_str(), ENAMETOOLONG },
        { tooManyBytes.c_str(), modeOfTooManyBytes.c_str(), ENAMETOOLONG },
        { nullptr, nullptr, EFAULT },
        { noBytes.c_str(), L"w\uFFFF", EILSEQ },
    };

    for (const Call& call : calls) {
        for (const Argument& argument : arguments) {
            // Clearing errno keeps a value left by an earlier call from passing the check.
            errno = 0;
            // The mode row opens "fine" with the bad mode. Every other row passes the bad path.
            EXPECT_TRUE(call.refused(call.takesMode ? argument.mode : argument.path)) << call.name;
            EXPECT_EQ(errno, argument.error) << call.name;
        }
    }
    // Both files still exist, so no refused wremove, wrename or wfopen reached them.
    EXPECT_TRUE(exists(path));
    EXPECT_TRUE(exists(mDir.path() + "/fine"));
    // A refused reopen leaves the stream as it was.
    EXPECT_GE(std::fputs("still open", stream), 0);
    std::fclose(stream);
}

TEST_F(WideRuntimeFiles, CreatedFilesAndDirectoriesGetTheirPermissionBits)
{
    // With the mask at zero, the bits seen below are the layer's own defaults.
    UmaskZero noMask;
    std::wstring file = mDir.widePath() + L"/created";
    // No mode argument is given, yet O_CREAT yields 0664, as checked below.
    int fd = wopen(file.c_str(), O_CREAT | O_WRONLY | O_EXCL);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    close(fd);
    struct stat info;
    ASSERT_EQ(stat((mDir.path() + "/created").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0664u);

    std::wstring dir = mDir.widePath() + L"/made";
    ASSERT_EQ(wmkdir(dir.c_str()), 0);
    ASSERT_EQ(stat((mDir.path() + "/made").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    errno = 0;
    // The second wmkdir on the same name fails with the system's EEXIST.
    EXPECT_EQ(wmkdir(dir.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
}

TEST_F(WideRuntimeFiles, FreopenRedirectsTheStream)
{
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    std::wstring path = mDir.widePath() + L"/reopened";
    FILE* reopened = wfreopen(path.c_str(), L"w", stream);
    // wfreopen returns the same FILE pointer it was given.
    ASSERT_EQ(reopened, stream);
    std::fputs("text", reopened);
    std::fclose(reopened);
    struct stat info;
    ASSERT_EQ(stat((mDir.path() + "/reopened").c_str(), &info), 0);
    // The four bytes of "text" went to the named file, not to the temporary one.
    EXPECT_EQ(info.st_size, 4);
}

TEST_F(WideRuntimeFiles, GetcwdDecodesTheDirectoryAsUtf8)
{
    // The bytes are the UTF-8 encoding of the é and U+4E2D in wideDir.
    std::string utf8Dir = mDir.path() + "/caf\xC3\xA9\xE4\xB8\xAD";
    ASSERT_EQ(mkdir(utf8Dir.c_str(), 0755), 0);
    std::wstring wideDir = mDir.widePath() + L"/caf\u00E9\u4E2D";
    ASSERT_EQ(wchdir(wideDir.c_str()), 0);

    wchar_t buf[1024];
    ASSERT_EQ(wgetcwd(buf, 1024), buf);
    EXPECT_EQ(std::wstring(buf), wideDir);
    // The size counts characters: the text and its terminator fit in fewer than the
    // directory's bytes.
    int exact = static_cast<int>(wideDir.size()) + 1;
    ASSERT_LT(static_cast<std::size_t>(exact), utf8Dir.size() + 1);
    EXPECT_EQ(wgetcwd(buf, exact), buf);
    EXPECT_EQ(std::wstring(buf), wideDir);
    // Room for the text but not its terminator is too small.
    errno = 0;
    EXPECT_EQ(wgetcwd(buf, exact - 1), nullptr);
    EXPECT_EQ(errno, ERANGE);
    errno = 0;
    // A size of zero gives EINVAL instead of ERANGE.
    EXPECT_EQ(wgetcwd(buf, 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    // A larger size than the system's buffer is fine.
    std::vector<wchar_t> large(5000);
    EXPECT_EQ(wgetcwd(large.data(), 5000), large.data());
    EXPECT_EQ(std::wstring(large.data()), wideDir);

    // A name that is not UTF-8 has no wide text: no byte-by-byte stand-in for it.
    std::string latin1Dir = mDir.path() + "/caf\xE9";
    ASSERT_EQ(mkdir(latin1Dir.c_str(), 0755), 0);
    // Uses narrow chdir because any wide name would be encoded as UTF-8, and this name is Latin-1.
    ASSERT_EQ(chdir(latin1Dir.c_str()), 0);
    errno = 0;
    EXPECT_EQ(wgetcwd(buf, 1024), nullptr);
    EXPECT_EQ(errno, EILSEQ);
}

TEST_F(WideRuntimeFiles, SystemRunsTheCommandGivenAsUtf8)
{
    // wsystem returns a wait status like system, so the exit code is read with WIFEXITED and
    // WEXITSTATUS.
    int status = wsystem(L"exit 3");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    // A null command asks only whether a shell is available, and nonzero means yes.
    EXPECT_NE(wsystem(nullptr), 0);

    // U+0100 narrowed by low byte would have ended the command after "touch <dir>/list".
    std::wstring touch
        = L"touch " + mDir.widePath() + L"/list\u0100.bak && test -e " + mDir.widePath() + L"/list\u0100.bak";
    // The shell returns 0 only if test finds the file that touch made under the same name.
    EXPECT_EQ(wsystem(touch.c_str()), 0);
    // U+0100 is encoded in UTF-8 as C4 80.
    EXPECT_TRUE(exists(mDir.path() + "/list\xC4\x80.bak"));
    EXPECT_FALSE(exists(mDir.path() + "/list"));

    // Without bytes for the shell nothing runs, and that is no success.
    std::wstring refused = L"touch " + mDir.widePath() + L"/ran\uFFFF";
    errno = 0;
    // The result is -1 with EILSEQ, not a shell status. The check that follows shows nothing was
    // created.
    EXPECT_EQ(wsystem(refused.c_str()), -1);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_FALSE(exists(mDir.path() + "/ran"));
}

TEST(WideRuntimeErrors, PerrorPrintsTheTextAsUtf8)
{
    // The expected reason is taken from strerror, so the rows hold for any language of messages.
    const std::string reason = std::strerror(ENOENT);
    struct Row {
        const wchar_t* text;
        std::string printed;
    };
    // U+1F600 is printed as EF BF BD, the UTF-8 of U+FFFD. An empty or null text prints the reason
    // alone, without ": ".
    const std::vector<Row> rows = {
        { L"ctx", "ctx: " + reason + "\n" },
        { L"caf\u00E9", "caf\xC3\xA9: " + reason + "\n" },
        { L"cut\u0100here", "cut\xC4\x80here: " + reason + "\n" },
        { L"beyond \U0001F600", "beyond \xEF\xBF\xBD: " + reason + "\n" },
        { L"", reason + "\n" },
        { nullptr, reason + "\n" },
    };
    for (const Row& row : rows) {
        CapturedOutput output = captured([&] {
            // errno is set inside the captured call, just before wperror, so nothing in between
            // can change it.
            errno = ENOENT;
            wperror(row.text);
        });
        EXPECT_EQ(output.err, row.printed);
    }
}

TEST(WideRuntimeTime, TextsMatchPythonsCtime)
{
    // wctime uses local time, so both sides are fixed to UTC. The python command sets TZ=UTC
    // itself through env.
    ASSERT_EQ(setenv("TZ", "UTC", 1), 0);
    tzset();
    // Years past 9999 give a longer text than the classic 26 characters.
    const std::vector<long long> times = { 0, 1, 86399, 951782400, 1700000000, 2147483647, 2147483648,
        4102444800, -1, -31536000, -2208988800, 253402300799, 253402300800, 3250368000000 };
    // Python prints one ctime line per argument, in the same order as the times, which getline
    // reads back below.
    std::vector<std::string> command = { "/usr/bin/env", "TZ=UTC", "/usr/bin/python3", "-c",
        "import sys, time\n"
        "for t in sys.argv[1:]: print(time.ctime(int(t)))" };
    for (long long t : times)
        command.push_back(std::to_string(t));
    std::istringstream reference(ProgramOutput(command));

    for (long long t : times) {
        std::string line;
        ASSERT_TRUE(std::getline(reference, line));
        // Python's lines come without the newline that wctime keeps at the end, as ctime does.
        std::wstring expected = widened(line) + L"\n";
        time_t value = static_cast<time_t>(t);
        const wchar_t* text = wctime(&value);
        ASSERT_NE(text, nullptr) << t;
        EXPECT_EQ(std::wstring(text), expected) << t;
        struct tm parts;
        // Under UTC, gmtime_r gives the same parts that wctime converts, so wasctime must give the
        // same text.
        ASSERT_NE(gmtime_r(&value, &parts), nullptr);
        const wchar_t* fromParts = wasctime(&parts);
        // Both calls return the same static buffer, and each overwrites the text of the last. This
        // is why text is compared before wasctime runs.
        ASSERT_EQ(fromParts, text) << "one buffer serves both";
        EXPECT_EQ(std::wstring(fromParts), expected) << t;
    }
    unsetenv("TZ");
    tzset();
}

TEST(WideRuntimeTime, TimeTheSystemCannotConvertGivesNull)
{
    // errno is glibc's own: EINVAL from ctime, EOVERFLOW from asctime.
    time_t huge = LLONG_MAX;
    errno = 0;
    EXPECT_EQ(wctime(&huge), nullptr);
    // The exact errno differs between ctime and asctime, so only a nonzero value is required here.
    EXPECT_NE(errno, 0);
    struct tm parts = {};
    // 1900 + INT_MAX is a year beyond int.
    parts.tm_year = INT_MAX;
    errno = 0;
    EXPECT_EQ(wasctime(&parts), nullptr);
    EXPECT_EQ(errno, EOVERFLOW);
}

TEST(WideRuntimeFormat, TextUpTo32767CharactersIsWrittenWhole)
{
    // The arguments around the text check that the second pass sees them all again.
    for (std::size_t length : { 4u, 5u, 1022u, 1023u, 1024u, 5000u, 32767u, 32768u, 40000u }) {
        // With "7-" and "-9" around it, the whole text is exactly length characters. Length 4
        // leaves the middle empty.
        std::wstring middle(length - 4, L'x');
        std::wstring whole = L"7-" + middle + L"-9";
        // At most 32767 characters are written. For 40000 the text is cut and the trailing "-9" is
        // lost.
        std::size_t kept = std::min<std::size_t>(length, 32767);
        // swprintf2 takes no size, so the buffer holds the 32767 characters plus their terminator.
        std::vector<wchar_t> buf(32768, L'#');
        int written = swprintf2(buf.data(), L"%d-%ls-%d", 7, middle.c_str(), 9);
        EXPECT_EQ(written, static_cast<int>(kept)) << length;
        EXPECT_EQ(std::wstring(buf.data()), whole.substr(0, kept)) << length;
    }
}

TEST(WideRuntimeFormat, ConversionFailureStillGivesATerminatedText)
{
    // In the C locale a byte above 0x7F in a narrow argument cannot be converted.
    std::wstring longText(2000, L'x');
    // The heads are empty, short and 2000 characters long, so the failure comes before, just after
    // and well after the first pass's 1023 characters.
    const std::vector<std::wstring> heads = { L"", L"ab", longText };
    for (const std::wstring& head : heads) {
        std::vector<wchar_t> buf(32768, L'#');
        int written = swprintf2(buf.data(), L"%ls%hs-tail", head.c_str(), "\xE9");
        // A failed conversion still gives a count, not a negative error.
        ASSERT_GE(written, 0);
        // The terminator is placed right at the returned count.
        EXPECT_EQ(std::wcslen(buf.data()), static_cast<std::size_t>(written));
        // The text kept is a prefix of head, so nothing of the failed argument or "-tail" appears.
        EXPECT_EQ(head.compare(0, static_cast<std::size_t>(written), buf.data()), 0) << head.size();
    }
}

TEST(WideRuntimeNumbers, LtowRoundTripsThroughWcstol)
{
    const std::vector<CuLong> values = { 0, 1, -1, 9, 10, 35, 36, -255, 65535, 123456789, -987654321,
        INT32_MAX, INT32_MIN, INT32_MIN + 1 };
    for (int radix = 2; radix <= 36; ++radix) {
        for (CuLong value : values) {
            // 34 holds a sign, 32 binary digits and a terminator, which is the longest case:
            // INT32_MIN in radix 2.
            wchar_t buf[34];
            ASSERT_EQ(ltow(value, buf, radix), buf);
            wchar_t* end = nullptr;
            // The value must parse back whole, and end must point at the terminator, with no stray
            // characters.
            EXPECT_EQ(std::wcstol(buf, &end, radix), value) << "radix " << radix;
            EXPECT_EQ(*end, 0) << "radix " << radix;
            // wcstol reads both cases, so upper case is checked on its own.
            for (const wchar_t* c = buf; *c != 0; ++c)
                EXPECT_FALSE(*c >= L'a' && *c <= L'z') << "digits are upper case";
        }
    }
}

TEST(WideRuntimeNumbers, LtowTexts)
{
    struct Row {
        CuLong value;
        int radix;
        const wchar_t* text;
    };
    // Radix 1 and radix 37 lie outside 2 to 36 and give an empty text.
    const std::vector<Row> rows = {
        { -255, 16, L"-FF" },
        { 0, 10, L"0" },
        { 0, 2, L"0" },
        { INT32_MIN, 10, L"-2147483648" },
        { INT32_MIN, 16, L"-80000000" },
        { 35, 36, L"Z" },
        { INT32_MIN, 2, L"-10000000000000000000000000000000" },
        { 5, 1, L"" },
        { 5, 37, L"" },
    };
    for (const Row& row : rows) {
        wchar_t buf[34];
        EXPECT_STREQ(ltow(row.value, buf, row.radix), row.text) << row.value << " radix " << row.radix;
    }
}

TEST(WideRuntimeNumbers, WatoiClampsToThe32BitRange)
{
    struct Row {
        const wchar_t* text;
        int value;
    };
    // Leading spaces are skipped and trailing junk is ignored. 4294967296 is 2^32 and is clamped
    // to INT32_MAX, as the negative one is to INT32_MIN.
    const std::vector<Row> rows = {
        { L"42", 42 },
        { L"  -7x", -7 },
        { L"", 0 },
        { L"abc", 0 },
        { L"2147483647", INT32_MAX },
        { L"4294967296", INT32_MAX },
        { L"-99999999999", INT32_MIN },
    };
    for (const Row& row : rows)
        EXPECT_EQ(watoi(row.text), row.value) << row.text;
}

TEST(WideRuntimeText, NarrowingAndWidening)
{
    char narrow[16];
    // Narrowing keeps the low byte: 0x0141 becomes 'A', and 0x0100 becomes 0, which ends the
    // narrow text after "b".
    const wchar_t wide[] = { L'a', 0x0141, 0x00E9, L'b', 0x0100, L'c', 0 };
    EXPECT_EQ(wtoa(narrow, wide), narrow);
    // The literal is split so that "\xE9b" is not read as one hex escape.
    EXPECT_STREQ(narrow,
        "aA\xE9"
        "b");

    wchar_t back[16];
    // Each byte is widened as unsigned, so 0xFF becomes U+00FF and not a negative value.
    EXPECT_EQ(atow(back, "A\xE9\xFF"), back);
    const wchar_t expected[] = { L'A', 0x00E9, 0x00FF, 0 };
    EXPECT_STREQ(back, expected);
}

TEST(WideRuntimeText, ReversalAndCaseInPlace)
{
    struct Row {
        const wchar_t* text;
        const wchar_t* reversed;
        const wchar_t* upper;
        const wchar_t* lower;
    };
    const std::vector<Row> rows = {
        { L"", L"", L"", L"" },
        { L"a", L"a", L"A", L"a" },
        { L"abcd", L"dcba", L"ABCD", L"abcd" },
        { L"aBc", L"cBa", L"ABC", L"abc" },
        // Outside ASCII nothing changes case: no locale is ever set.
        { L"\u00E9Z_\u00C9", L"\u00C9_Z\u00E9", L"\u00E9Z_\u00C9", L"\u00E9z_\u00C9" },
    };
    for (const Row& row : rows) {
        // Each operation works in place, so the text is reset from the row before each one.
        std::wstring text = row.text;
        EXPECT_EQ(wcsrev(text.data()), text.data());
        EXPECT_EQ(text, row.reversed);
        text = row.text;
        EXPECT_EQ(wcsupr(text.data()), text.data());
        EXPECT_EQ(text, row.upper);
        text = row.text;
        EXPECT_EQ(wcslwr(text.data()), text.data());
        EXPECT_EQ(text, row.lower);
    }
}

TEST(WideRuntimeText, CaseInsensitiveComparisonOrdersUpperCasedCopies)
{
    struct Row {
        const wchar_t* a;
        const wchar_t* b;
        std::size_t n; // SIZE_MAX: the whole texts, through wcsicmp
        int sign;
    };
    // The copies are compared after upper-casing. "_" (0x5F) beats "A" (0x41), é stays above É, a
    // limit of 0 compares nothing, and for "ab" against "ABCD" with 3 the terminator meets 'C'.
    const std::vector<Row> rows = {
        { L"abc", L"ABD", SIZE_MAX, -1 },
        { L"abc", L"ABC", SIZE_MAX, 0 },
        { L"abc", L"ab", SIZE_MAX, 1 },
        { L"", L"", SIZE_MAX, 0 },
        // '_' lies between the upper- and the lower-case letters.
        { L"_", L"a", SIZE_MAX, 1 },
        { L"a_", L"AB", SIZE_MAX, 1 },
        { L"\u00E9", L"\u00C9", SIZE_MAX, 1 },
        { L"abc", L"ABD", 2, 0 },
        { L"abc", L"ABD", 3, -1 },
        { L"ab", L"ABCD", 2, 0 },
        { L"ab", L"ABCD", 3, -1 },
        { L"x", L"y", 0, 0 },
    };
    // Only the sign of the result is defined, so it is reduced to -1, 0 or 1.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Row& row : rows) {
        int result = row.n == SIZE_MAX ? wcsicmp(row.a, row.b) : wcsnicmp(row.a, row.b, row.n);
        EXPECT_EQ(sign(result), row.sign) << row.a << " / " << row.b << " n=" << row.n;
    }
}

TEST(WideRuntimeText, TokenizerKeepsOneSavePointer)
{
    // The leading ',' and the doubled ";;" are skipped as delimiters, not returned as empty
    // tokens.
    wchar_t first[] = L",a,b;;c;";
    EXPECT_STREQ(wcstok2(first, L",;"), L"a");
    EXPECT_STREQ(wcstok2(nullptr, L",;"), L"b");
    // A new text starts over; the first one's rest is forgotten.
    wchar_t second[] = L"x y";
    EXPECT_STREQ(wcstok2(second, L" "), L"x");
    EXPECT_STREQ(wcstok2(nullptr, L" "), L"y");
    // Once the text is used up, further calls with null return null.
    EXPECT_EQ(wcstok2(nullptr, L" "), nullptr);
}
