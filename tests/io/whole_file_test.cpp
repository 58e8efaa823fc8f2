// Whole-file functions on real files in a temporary folder: writes and appends, formatted
// text as UTF-8 however long, reads of every byte with and without a byte-order mark,
// and copies, including copies of a file onto itself by any name.
#include "io/whole_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "core/exceptions.h"
#include "io/fixture_streams.h"
#include "support/random_bytes.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"
#include "support/utf8_text.h"

namespace {

namespace fs = std::filesystem;
using fixture::thrownText;

void appendFormatted(const std::wstring& path, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    CuVFileAppendf(path.c_str(), fmt, args);
    va_end(args);
}

class WholeFile : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return temporary.path() + "/" + name; }
    std::wstring wideFile(const std::string& name) const { return wide(file(name)); }

    TemporaryDirectory temporary;
};

} // namespace

TEST_F(WholeFile, WritesAndAppendsBytes)
{
    const std::wstring path = wideFile("\xC3\xA9t\xC3\xA9.bin");
    CuFileWrite(path.c_str(), "old contents", 12);
    CuFileWrite(path.c_str(), "a\0b", 3);
    EXPECT_EQ(readFileBytes(file("\xC3\xA9t\xC3\xA9.bin")), std::string("a\0b", 3));
    CuFileAppend(path.c_str(), "cd", 2);
    CuFileAppend(path.c_str(), "e", 1);
    EXPECT_EQ(readFileBytes(file("\xC3\xA9t\xC3\xA9.bin")), std::string("a\0bcde", 6));
    CuFileAppend(wideFile("new").c_str(), "x", 1);
    EXPECT_EQ(readFileBytes(file("new")), "x");

    CuFileWrite(wideFile("missing/x").c_str(), "x", 1);
    CuFileAppend(wideFile("missing/x").c_str(), "x", 1);
    EXPECT_FALSE(fs::exists(file("missing")));
}

TEST_F(WholeFile, FormatsUTF8Text)
{
    const std::wstring path = wideFile("text");
    CuFilePrintf(path.c_str(), L"%d %ls", 42, L"\u00E9\u65E5");
    EXPECT_EQ(readFileBytes(file("text")), "42 \xC3\xA9\xE6\x97\xA5");
    CuFileAppendf(path.c_str(), L"|%ls|", L"\u00FC");
    EXPECT_EQ(readFileBytes(file("text")), "42 \xC3\xA9\xE6\x97\xA5|\xC3\xBC|");
    // Far longer than the string forms' scratch: nothing is cut.
    std::wstring longText(100000, L'\u00E9');
    CuFilePrintf(path.c_str(), L"%ls", longText.c_str());
    appendFormatted(path, L"%c", L'z');
    std::string expected;
    for (std::size_t i = 0; i < longText.size(); ++i)
        expected += "\xC3\xA9";
    EXPECT_EQ(readFileBytes(file("text")), expected + "z");
}

TEST_F(WholeFile, ReadsEveryByte)
{
    const std::string bytes = randomBytes(100000);
    for (const std::string& mark : { std::string(), std::string("\xEF\xBB\xBF"), std::string("\xFF\xFE") }) {
        writeFileBytes(file("data"), mark + bytes);
        EXPECT_EQ(CuFileReadAll(wideFile("data").c_str()), mark + bytes) << mark.size();
    }
    writeFileBytes(file("empty"), "");
    EXPECT_EQ(CuFileReadAll(wideFile("empty").c_str()), "");
    EXPECT_EQ(thrownText([&] { CuFileReadAll(wideFile("missing").c_str()); }),
        L"Could not open file " + wideFile("missing") + L".");
}

TEST_F(WholeFile, CopiesEveryByte)
{
    for (std::size_t size : { 0u, 5u * 1024u * 1024u }) {
        const std::string bytes = randomBytes(size);
        writeFileBytes(file("source"), bytes);
        writeFileBytes(file("copy"), "what was there before");
        CuFileCopy(wideFile("copy").c_str(), wideFile("source").c_str());
        EXPECT_EQ(readFileBytes(file("copy")), bytes) << size;
        EXPECT_TRUE(exclusiveLockIsFree(file("source")));
        EXPECT_TRUE(exclusiveLockIsFree(file("copy")));
    }
    // No source: the destination is not touched.
    EXPECT_EQ(thrownText([&] { CuFileCopy(wideFile("copy").c_str(), wideFile("missing").c_str()); }),
        L"Could not open file " + wideFile("missing") + L".");
    EXPECT_EQ(readFileBytes(file("copy")).size(), 5u * 1024u * 1024u);
}

TEST_F(WholeFile, RefusesToCopyAFileOntoItself)
{
    writeFileBytes(file("only"), "precious");
    ASSERT_EQ(link(file("only").c_str(), file("hard").c_str()), 0);
    fs::create_symlink(file("only"), file("soft"));
    for (const char* name : { "only", "hard", "soft" }) {
        bool refused = false;
        try {
            CuFileCopy(wideFile(name).c_str(), wideFile("only").c_str());
        } catch (const Util::FileException& e) {
            refused = true;
            EXPECT_NE(std::wstring(e.what()).find(wideFile("only")), std::wstring::npos);
        }
        EXPECT_TRUE(refused) << name;
        EXPECT_EQ(readFileBytes(file("only")), "precious") << name;
        EXPECT_TRUE(exclusiveLockIsFree(file("only"))) << name;
    }
}
