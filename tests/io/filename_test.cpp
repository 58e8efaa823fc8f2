// Canonical paths: the rows of texts with both choices for relative texts, checked also
// against python3's posixpath.normpath where the two rules agree, the current directory
// in its odd states, and the accessors that take the text apart.
#include "io/filename.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/exceptions.h"
#include "core/memory.h"
#include "core/owned_buffer.h"
#include "core/text_conversion.h"
#include "support/current_directory.h"
#include "support/program_output.h"
#include "support/temporary_directory.h"
#include "support/utf8_text.h"

namespace {

using fixture::CurrentDirectory;
using fixture::ProgramOutput;
using fixture::TemporaryDirectory;
using fixture::utf8;
using fixture::wide;

namespace fs = std::filesystem;

// The canonical text, or "refused: " and the exception's text.
std::wstring canonical(const wchar_t* text, bool useCurrentDirectory)
{
    // Returns the canonical text, or the refusal with its message, so rows can list results and
    // refusals alike.
    try {
        return Util::Filename(text, useCurrentDirectory).GetText();
    } catch (const Util::BaseException& e) {
        return std::wstring(L"refused: ") + e.what();
    }
}

} // namespace

using CanonicalForm = CurrentDirectory;

TEST_F(CanonicalForm, RowsUnderAKnownCurrentDirectory)
{
    TemporaryDirectory temporary;
    fs::create_directories(temporary.path() + "/u/me");
    enter(temporary.path() + "/u/me");
    const std::wstring u = temporary.widePath() + L"/u", me = u + L"/me";
    // underRoot is the result when relative texts are rooted at "/", underCurrent when they are
    // placed under the current directory.
    struct Row {
        const wchar_t* text;
        std::wstring underRoot;
        std::wstring underCurrent;
    };
    // Worked example: "a//b/../../../c" under the root goes "/a/b", "/a", "/", then the third ".."
    // is refused, and the message shows the text at that point, "/../c"; under me the same steps
    // end in u/c. A volume prefix needs a letter first, so "2d:x" is an ordinary name, and a "."
    // is kept only as the last component.
    const std::vector<Row> rows = {
        { nullptr, L"", L"" },
        { L"", L"/", me },
        { L".", L"/.", me },
        { L"./x", L"/x", me + L"/x" },
        { L".//x", L"/x", me + L"/x" },
        { L".\\x", L"/x", me + L"/x" },
        { L".x", L"/.x", me + L"/.x" },
        { L"..", L"refused: Illegal path: /..", u },
        { L"a/../..", L"refused: Illegal path: /..", u },
        { L"x", L"/x", me + L"/x" },
        { L"//x//", L"/x", L"/x" },
        { L"\\a\\b", L"/a/b", L"/a/b" },
        { L"/", L"/", L"/" },
        { L"///", L"/", L"/" },
        { L"c:", L"c:", L"c:" },
        { L"c:x", L"c:/x", L"c:/x" },
        { L"c://x", L"c:/x", L"c:/x" },
        { L"disk2:/y", L"disk2:/y", L"disk2:/y" },
        { L"c:/a/..", L"c:/", L"c:/" },
        { L"c:/..", L"refused: Illegal path: c:/..", L"refused: Illegal path: c:/.." },
        { L"/a/./b", L"/a/b", L"/a/b" },
        { L"/a/.", L"/a/.", L"/a/." },
        { L"/a/./../b", L"/a/b", L"/a/b" },
        { L"/a/..b", L"/a/..b", L"/a/..b" },
        { L"/a/...", L"/a/...", L"/a/..." },
        { L"/a:b/c", L"/a:/b/c", L"/a:/b/c" },
        { L"2d:x", L"/2d:/x", me + L"/2d:/x" },
        { L"/a/b/", L"/a/b", L"/a/b" },
        { L"/a/b\\", L"/a/b", L"/a/b" },
        { L"/a/b/../../..", L"refused: Illegal path: /..", L"refused: Illegal path: /.." },
        // The text in the refusal is the text as it stood, not the caller's.
        { L"a//b/../../../c", L"refused: Illegal path: /../c", u + L"/c" },
        { L"x/../../y/..", L"refused: Illegal path: /../y/..", u },
        { L"c:a/../..", L"refused: Illegal path: c:/..", L"refused: Illegal path: c:/.." },
        { L"/a/b/../../c/../d", L"/d", L"/d" },
        { L"/./../x", L"/x", L"/x" },
        { L"/a/.././b/./.", L"/b/.", L"/b/." },
        { L"/a/././/./b", L"/a/b", L"/a/b" },
        { L"/a/..//..", L"refused: Illegal path: /..", L"refused: Illegal path: /.." },
    };
    for (const Row& row : rows) {
        // A null text cannot be built into a string, so it prints as NULL.
        const std::string shown = row.text == nullptr ? "NULL" : utf8(row.text);
        EXPECT_EQ(canonical(row.text, false), row.underRoot) << shown;
        EXPECT_EQ(canonical(row.text, true), row.underCurrent) << shown;
    }
}

// Texts made of names, "." and ".." (no '\', no ':'), whose canonical form python3
// computes too, except where the rules part: a "." that comes before a "..", which here
// goes with it, a "." left at the end, a refusal, and a leading "//", which POSIX keeps.
TEST_F(CanonicalForm, AgreesWithPosixpathNormpath)
{
    TemporaryDirectory temporary;
    enter(temporary.path());
    const std::vector<std::string> parts = { "a", "bc", "..", ".", "...", "..x", "", "\xC3\xA9t\xC3\xA9" };
    // A fixed seed gives the same texts on every run.
    std::mt19937 random(7);
    std::vector<std::string> texts;
    std::vector<std::wstring> ours;
    std::vector<std::string> pythonInput;
    for (int n = 0; n < 3000; ++n) {
        std::vector<std::string> components;
        // One to six components; the empty part produces doubled slashes.
        std::size_t count = 1 + random() % 6;
        for (std::size_t i = 0; i < count; ++i)
            components.push_back(parts[random() % parts.size()]);
        bool dotBeforeParent = false, dotSeen = false;
        for (const std::string& c : components) {
            dotSeen = dotSeen || c == ".";
            dotBeforeParent = dotBeforeParent || (dotSeen && c == "..");
        }
        std::string text;
        for (std::size_t i = 0; i < components.size(); ++i)
            text += (i == 0 ? "" : "/") + components[i];
        // Texts where the two rules differ are dropped, as the comment above the test lists.
        if (dotBeforeParent || text.rfind("//", 0) == 0 || components.back() == ".")
            continue;
        for (bool useCurrentDirectory : { false, true }) {
            std::wstring result = canonical(wide(text).c_str(), useCurrentDirectory);
            if (result.rfind(L"refused", 0) == 0)
                continue;
            bool rooted = !text.empty() && text[0] == '/';
            texts.push_back(text);
            ours.push_back(result);
            // python sees an absolute path: rooted texts as they stand, relative ones prefixed by
            // the root or by the current directory, matching useCurrentDirectory.
            pythonInput.push_back(rooted ? text : (useCurrentDirectory ? temporary.path() : "") + "/" + text);
        }
    }
    // Ensures the filters left enough cases to compare.
    ASSERT_GT(texts.size(), 1000u);
    std::vector<std::string> command = { "/usr/bin/python3", "-c",
        "import os, posixpath, sys\n"
        "for p in sys.argv[1:]:\n"
        "    sys.stdout.buffer.write(posixpath.normpath(os.fsencode(p)) + b'\\n')\n" };
    command.insert(command.end(), pythonInput.begin(), pythonInput.end());
    std::istringstream normalized(ProgramOutput(command));
    std::string expected;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(std::getline(normalized, expected));
        EXPECT_EQ(utf8(ours[i]), expected) << texts[i] << " as " << pythonInput[i];
    }
}

// Megabytes of components, as a peer may send them: each one resolved in one sweep.
TEST(CanonicalFormOfLongTexts, ResolvedInOneSweep)
{
    auto repeated = [](const std::wstring& piece, std::size_t count) {
        std::wstring text;
        for (std::size_t i = 0; i < count; ++i)
            text += piece;
        return text;
    };
    // With n repeats the texts run to megabytes, e.g. "/abc" repeated is 1.6 million characters.
    const std::size_t n = 400000;
    struct Row {
        std::wstring text;
        std::wstring result;
    };
    const std::vector<Row> rows = {
        { repeated(L"/.", n), L"/." },
        { repeated(L"/a/..", n), L"/" },
        { repeated(L"/abc", n) + repeated(L"/..", n) + L"/x", L"/x" },
        { repeated(L"/abc", n) + repeated(L"/..", n + 1) + L"/x", L"refused: Illegal path: /../x" },
        { L"/k" + repeated(L"/.", n) + repeated(L"/a/..", n) + L"/" + repeated(L"\\", n), L"/k" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(canonical(row.text.c_str(), false), row.result) << utf8(row.text.substr(0, 20));
}

TEST_F(CanonicalForm, CurrentDirectoryAtTheRoot)
{
    enter("/");
    // At the root the relative text is joined without a doubled slash.
    EXPECT_EQ(canonical(L"x", true), L"/x");
    EXPECT_EQ(canonical(L"", true), L"/");
}

TEST_F(CanonicalForm, CurrentDirectoryThatCannotBeRead)
{
    TemporaryDirectory temporary;
    const std::string gone = temporary.path() + "/gone";
    fs::create_directory(gone);
    enter(gone);
    fs::remove(gone); // getcwd fails for a directory that no longer exists
    // With no readable current directory the text stays relative as "./x", and a ".." above it is
    // refused; under the root nothing changes.
    EXPECT_EQ(canonical(L"x", true), L"./x");
    EXPECT_EQ(canonical(L"..", true), L"refused: Illegal path: ./..");
    EXPECT_EQ(canonical(L"x", false), L"/x");
}

TEST_F(CanonicalForm, CurrentDirectoryLongerThanItsBuffer)
{
    TemporaryDirectory temporary;
    std::string deep = temporary.path();
    // 200-character components, each within the usual name limit, are added until the path exceeds
    // 1024 bytes.
    while (deep.size() <= 1024)
        deep += "/" + std::string(200, 'd');
    fs::create_directories(deep);
    enter(deep);
    // A current directory too long to fetch falls back to the relative "./x".
    EXPECT_EQ(canonical(L"x", true), L"./x");
}

// Such a directory has no wide text; the root in its place would name another file.
TEST_F(CanonicalForm, CurrentDirectoryThatIsNotUtf8StaysRelative)
{
    TemporaryDirectory temporary;
    const std::string latin1 = temporary.path() + "/caf\xE9";
    fs::create_directory(latin1);
    enter(latin1);
    // Bytes that are not UTF-8 cannot be decoded, so the text stays relative.
    EXPECT_EQ(canonical(L"x", true), L"./x");
    EXPECT_EQ(canonical(L"..", true), L"refused: Illegal path: ./..");
}

TEST_F(CanonicalForm, CurrentDirectoryInUtf8)
{
    TemporaryDirectory temporary;
    const std::string named = temporary.path() + "/caf\xC3\xA9\xC4\x80";
    fs::create_directory(named);
    enter(named);
    // The UTF-8 directory name is decoded to the two wide characters, and ".." leaves it.
    EXPECT_EQ(canonical(L"x", true), temporary.widePath() + L"/caf\u00E9\u0100/x");
    EXPECT_EQ(canonical(L"../y", true), temporary.widePath() + L"/y");
}

// The UTF-8 form, worked out on the bytes, against the wide form of the decoded text on
// random paths: non-ASCII names, volume prefixes, refusals, under current directories
// of every kind (named in UTF-8, at the root, not UTF-8, gone).
TEST_F(CanonicalForm, Utf8FormIsTheEncodingOfTheWideForm)
{
    TemporaryDirectory temporary;
    const std::string named = temporary.path() + "/caf\xC3\xA9/x:y/..z",
                      latin1 = temporary.path() + "/caf\xE9", gone = temporary.path() + "/gone";
    fs::create_directories(named);
    fs::create_directory(latin1);
    fs::create_directory(gone);
    // Pieces mix separators, dots, volume prefixes and multibyte UTF-8 characters so refusals and
    // prefixes come up often.
    const std::vector<std::string> pieces = { "/", "\\", ".", "..", "a", "bc", ":", "c:", "d2:", "...", "..x",
        "\xC3\xA9", "\xC4\xAE", "\xE4\xB8\xAD", "\xEF\xBF\xBD", "/..", "/." };
    std::mt19937 random(21);
    std::size_t refused = 0;
    // gone comes last because it is removed right after being entered and cannot be entered again.
    for (const std::string& directory : { named, std::string("/"), latin1, gone }) {
        enter(directory);
        if (directory == gone)
            fs::remove(gone);
        for (int n = 0; n < 4000; ++n) {
            std::string text;
            // Zero to fifteen pieces, so the empty text is included.
            for (std::size_t count = random() % 16; count > 0; --count)
                text += pieces[random() % pieces.size()];
            for (bool useCurrentDirectory : { false, true }) {
                std::string ours;
                try {
                    ours = Util::Filename::CanonicalUTF8(text, useCurrentDirectory);
                } catch (const Util::BaseException& e) {
                    ours = "refused: " + utf8(e.what());
                    ++refused;
                }
                ASSERT_EQ(ours, utf8(canonical(wide(text).c_str(), useCurrentDirectory)))
                    << text << " in " << directory << (useCurrentDirectory ? " under it" : "");
                // Made where the bytes lie, in a block of exactly their size.
                Util::CuOwned<char> bytes(static_cast<char*>(CuMalloc(text.size() + 1)));
                std::memcpy(bytes.get(), text.c_str(), text.size() + 1);
                std::string inPlace;
                try {
                    std::size_t length
                        = Util::Filename::CanonicalUTF8InPlace(bytes, text.size(), useCurrentDirectory);
                    // The in-place result is terminated at the returned length.
                    ASSERT_EQ(bytes.get()[length], '\0') << text;
                    inPlace.assign(bytes.get(), length);
                } catch (const Util::BaseException& e) {
                    inPlace = "refused: " + utf8(e.what());
                }
                ASSERT_EQ(inPlace, ours)
                    << text << " in " << directory << (useCurrentDirectory ? " under it" : "");
            }
        }
    }
    // Makes sure the refusal path was actually compared many times.
    EXPECT_GT(refused, 1000u);
    // A null pointer with length 0 gives the empty text.
    EXPECT_EQ(Util::Filename::CanonicalUTF8(nullptr, 0, true), "");
    // Bytes after a zero byte are not part of the text, as in a wide text.
    EXPECT_EQ(Util::Filename::CanonicalUTF8(std::string("/a\0/../..", 9), false), "/a");
}

// The system gets a path's UTF-8 bytes, in which only '.' and '/' themselves are those
// bytes: characters whose low byte is '.' or '/' are ordinary ones.
TEST(CanonicalFormAsTheSystemSeesIt, CharactersWithTheLowByteOfADotOrASlashAreOrdinary)
{
    struct Row {
        const wchar_t* text;
        std::wstring result;
    };
    const std::vector<Row> rows = {
        { L"\u012e\u012e/x", L"/\u012e\u012e/x" },
        { L"a\u012f\u012e\u012e\u012f\u012e\u012e/x", L"/a\u012f\u012e\u012e\u012f\u012e\u012e/x" },
        { L"\u062e\u062e\u0100tail", L"/\u062e\u062e\u0100tail" },
        { L"a/\u012e\u012e/../x", L"/a/x" },
        { L"\u012e\u012e/../..", L"refused: Illegal path: /.." },
    };
    for (const Row& row : rows)
        EXPECT_EQ(canonical(row.text, false), row.result) << utf8(row.text);
}

TEST(FilenameParts, PathNameAndExtension)
{
    struct Row {
        const wchar_t* text; // already canonical
        const wchar_t* path;
        const wchar_t* nameAndExt;
        const wchar_t* name;
        const wchar_t* extension;
    };
    // GetPath of a text with no separator is "."; the extension starts at the last dot of the last
    // component, so ".rc" has an empty name and "b." has the extension ".".
    const std::vector<Row> rows = {
        { L"/", L"/", L"", L"", L"" },
        { L"/a", L"/", L"a", L"a", L"" },
        { L"/a/b", L"/a", L"b", L"b", L"" },
        { L"c:/x", L"c:/", L"x", L"x", L"" },
        { L"c:", L".", L"c:", L"c:", L"" },
        { L"/d/b.tar.gz", L"/d", L"b.tar.gz", L"b.tar", L".gz" },
        { L"/d/.rc", L"/d", L".rc", L"", L".rc" },
        { L"/d.x/b", L"/d.x", L"b", L"b", L"" },
        { L"/d/b.", L"/d", L"b.", L"b", L"." },
    };
    for (const Row& row : rows) {
        Util::Filename name(row.text, false);
        // Checks that the row is already canonical, so the accessors work on exactly that text.
        ASSERT_STREQ(name.GetText(), row.text);
        EXPECT_EQ(name.GetPath(), row.path) << utf8(row.text);
        EXPECT_EQ(name.GetNameAndExt(), row.nameAndExt) << utf8(row.text);
        EXPECT_EQ(name.GetName(), row.name) << utf8(row.text);
        EXPECT_EQ(name.GetExtension(), row.extension) << utf8(row.text);
    }
    Util::Filename empty;
    EXPECT_STREQ(empty.GetText(), L"");
    EXPECT_EQ(empty.GetPath(), L".");
    EXPECT_EQ(empty.GetNameAndExt(), L"");
    // The separator is '/' whatever separators the input used.
    EXPECT_EQ(Util::Filename::GetSeparator(), L'/');
}

TEST(FilenameParts, PopNameAndExt)
{
    struct Row {
        const wchar_t* text;
        CuLong count;
        const wchar_t* popped;
        const wchar_t* left;
    };
    // Components come off the end and are returned joined with '/', last first; a count beyond the
    // number of components removes them all, including a volume prefix, and zero or a negative
    // count changes nothing.
    const std::vector<Row> rows = {
        { L"/a/b/c", 2, L"c/b", L"/a" }, { L"/a/b/c", 5, L"c/b/a", L"" }, { L"/a/b/c", 0, L"", L"/a/b/c" },
        { L"/a/b/c", -1, L"", L"/a/b/c" }, { L"c:/x", 2, L"x/c:", L"" },
        { L"/a", 1, L"a", L"" }, // not made canonical again
    };
    for (const Row& row : rows) {
        Util::Filename name(row.text, false);
        EXPECT_EQ(name.PopNameAndExt(row.count), row.popped) << utf8(row.text) << " " << row.count;
        EXPECT_STREQ(name.GetText(), row.left) << utf8(row.text) << " " << row.count;
    }
}

TEST(FilenameChanges, Append)
{
    struct Row {
        const wchar_t* path;
        const wchar_t* more;
        const wchar_t* result; // the text the object holds afterwards
        bool refused;
    };
    // The relative part is resolved against the held text; a null base acts as the empty text, and
    // a null or empty addition leaves the text unchanged; after the refusal the object holds the
    // joined text as the last row shows.
    const std::vector<Row> rows = {
        { L"/a/b", L"../x", L"/a/x", false },
        { L"/a", L"/x", L"/a/x", false },
        { L"/a", L"\\x\\y", L"/a/x/y", false },
        { nullptr, L"x", L"/x", false },
        { L"/a", L"", L"/a", false },
        { L"/a", nullptr, L"/a", false },
        { L"/", L"x", L"/x", false },
        { L"c:", L"x", L"c:/x", false },
        { L"/a", L"../..", L"/a/../..", true },
    };
    for (const Row& row : rows) {
        Util::Filename name(row.path, false);
        bool refused = false;
        try {
            // Append returns the object itself, so calls can be chained.
            EXPECT_EQ(&name.Append(row.more), &name);
        } catch (const Util::BaseException& e) {
            refused = true;
            EXPECT_STREQ(e.what(), L"Illegal path: /..");
        }
        EXPECT_EQ(refused, row.refused) << utf8(row.result);
        EXPECT_STREQ(name.GetText(), row.result);
    }
}

TEST(FilenameChanges, AssignCopyAndAssignment)
{
    Util::Filename name(L"/keep", false);
    // Assign makes the text canonical under the root, backslashes included.
    name.Assign(L"a\\b/");
    EXPECT_STREQ(name.GetText(), L"/a/b");
    EXPECT_THROW(name.Assign(L"../x"), Util::BaseException);
    // A refused Assign keeps the previous text.
    EXPECT_STREQ(name.GetText(), L"/a/b");
    name.Assign(nullptr);
    EXPECT_STREQ(name.GetText(), L"");

    Util::Filename original(L"/o/p", false);
    Util::Filename copy(original);
    EXPECT_STREQ(copy.GetText(), L"/o/p");
    Util::Filename& self = original;
    // Assigning through a reference tests self-assignment, which must keep the text.
    original = self;
    EXPECT_STREQ(original.GetText(), L"/o/p");
    name = original;
    original.PopNameAndExt(1);
    // Changing original after the assignment leaves name untouched, so each object has its own
    // text.
    EXPECT_STREQ(name.GetText(), L"/o/p");
}
