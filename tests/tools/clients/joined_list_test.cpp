// The clients' joined lists: entries from words and from list files in every encoding and
// line-end form, blank lines, a last line without its end, the refusals of what cannot be
// sent, a missing file, and the pieces of a returned list printed one a line.
#include "clients/joined_list.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "support/captured_output.h"
#include "support/counted_allocations.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"
#include "support/utf8_text.h"
#include "text/client_frame.h"

namespace {

using namespace std::string_literals;
using fixture::captured;
using fixture::TemporaryDirectory;
using fixture::utf8;
using fixture::wide;
using fixture::writeFileBytes;

// depend-tool's entries: a path without a scheme is read from the server's root.
std::wstring entryOfPath(const wchar_t* path)
{
    return std::wstring(std::wcschr(path, L':') == nullptr ? L"read:/" : L"") + path;
}

// The list made of the words and of a file holding the bytes; the text of the library
// exception instead when one was thrown.
std::string listOf(std::vector<std::wstring> words, const std::string* bytes,
    Util::JoinedList::EntryOf entryOf = nullptr, std::string* fileName = nullptr)
{
    TemporaryDirectory folder;
    const std::string name = folder.path() + "/list.txt";
    if (bytes != nullptr)
        writeFileBytes(name, *bytes);
    if (fileName != nullptr)
        *fileName = name;
    std::vector<wchar_t*> pointers;
    for (std::wstring& word : words)
        pointers.push_back(word.data());
    Util::JoinedList list(L"Pixloc", entryOf);
    std::wstring wideName = wide(name);
    try {
        list.AddWords(static_cast<int>(pointers.size()), pointers.data());
        list.Complete(bytes != nullptr ? wideName.c_str() : nullptr);
    } catch (const Util::BaseException& failure) {
        return "failed: " + utf8(failure.what());
    }
    return utf8(list.Text());
}

// A client's entry that lists its words after the program name, as the frame hands them.
std::string sWordsRefusal;

int listWords(int count, wchar_t** words)
{
    Util::JoinedList list(L"Pixloc", nullptr);
    list.AddWords(count - 1, words + 1);
    try {
        list.Complete(nullptr);
    } catch (const Util::BaseException& failure) {
        sWordsRefusal = utf8(failure.what());
    }
    return 0;
}

} // namespace

TEST(JoinedList, AppendPutsASemicolonBetweenEntries)
{
    std::wstring list;
    CuJoinedListAppend(list, L"");
    EXPECT_EQ(list, L"") << "an empty entry first adds nothing";
    CuJoinedListAppend(list, L"a");
    CuJoinedListAppend(list, L"");
    CuJoinedListAppend(list, L"b");
    EXPECT_EQ(list, L"a;;b");
}

TEST(JoinedList, ListFilesInEveryEncodingAndLineEndGiveTheSameEntries)
{
    const std::string text = "x\ncaf\xc3\xa9\n\xe4\xb8\xad\n";
    auto utf16 = [](bool little) {
        std::string out = little ? "\xff\xfe" : "\xfe\xff";
        for (wchar_t c : std::wstring(L"x\ncaf\u00e9\n\u4e2d\n")) {
            char high = static_cast<char>(c >> 8);
            char low = static_cast<char>(c & 0xFF);
            out += little ? std::string { low, high } : std::string { high, low };
        }
        return out;
    };
    struct Row {
        const char* label;
        std::string bytes;
    };
    const Row rows[] = {
        { "UTF-8", text },
        { "UTF-8 with its mark", "\xef\xbb\xbf" + text },
        { "UTF-16 LE", utf16(true) },
        { "UTF-16 BE", utf16(false) },
        { "CR LF", "x\r\ncaf\xc3\xa9\r\n\xe4\xb8\xad\r\n" },
        { "CR", "x\rcaf\xc3\xa9\r\xe4\xb8\xad\r" },
        { "no last line end", "x\ncaf\xc3\xa9\n\xe4\xb8\xad" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(listOf({}, &row.bytes), "x;caf\xc3\xa9;\xe4\xb8\xad") << row.label;
}

TEST(JoinedList, LinesFollowTheWordsAndBlankLinesAreEntriesOnceTheListHoldsOne)
{
    struct Row {
        std::vector<std::wstring> words;
        std::string bytes;
        std::string list;
    };
    const Row rows[] = {
        { { L"a", L"b", L"c" }, "d\ne\n", "a;b;c;d;e" },
        { {}, "x\n\ny\n", "x;;y" },
        { {}, "\nx\ny\n", "x;y" },
        { { L"w" }, "\nx\n", "w;;x" },
        { { L"w" }, "", "w" },
        { {}, "x\n\n", "x;" },
        { { L"w" }, "x\n\n", "w;x;" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(listOf(row.words, &row.bytes), row.list) << row.bytes;
}

TEST(JoinedList, EachEntryIsMadeByTheClientsFunction)
{
    const std::string bytes = "b\n\nfile:x\n";
    EXPECT_EQ(listOf({ L"/a" }, &bytes, entryOfPath), "read://a;read:/b;read:/;file:x");
    EXPECT_EQ(listOf({}, nullptr, entryOfPath), "") << "nothing asked for is no list";
}

TEST(JoinedList, WhatCannotBeSentOrNothingAtAllIsRefused)
{
    struct Row {
        std::vector<std::wstring> words;
        std::optional<std::string> bytes; // none: no file
        std::string failure; // "{file}" for the file's name
    };
    const Row rows[] = {
        { { L"a\uFFFFb" }, std::nullopt,
            "The Pixloc \"a\xef\xbf\xbf"
            "b\" holds U+FFFF, which cannot be sent" },
        { { L"ok", L"\uFFFF" }, "x\n", "The Pixloc \"\xef\xbf\xbf\" holds U+FFFF, which cannot be sent" },
        // UTF-8 cannot carry U+FFFF into a line, UTF-16 can.
        { {}, "\xff\xfex\0\n\0\xff\xff\n\0"s, "Line 2 of {file} holds U+FFFF, which cannot be sent" },
        { {}, "x\nab\xff\n", "Line 2 of {file} is not UTF-8 text" },
        // U+FFFF is UTF-8 text that no text parameter carries.
        { {}, "x\nab\xef\xbf\xbf\n", "Line 2 of {file} holds U+FFFF, which cannot be sent" },
        { {}, "\xef\xbf\xbf\xf0\x9f\x98\x80\n", "Line 1 of {file} holds U+FFFF, which cannot be sent" },
        // Above U+FFFF, read as four bytes of UTF-8 or as two surrogates of UTF-16.
        { {}, "x\nvl://\xf0\x9f\x98\x80\n", "Line 2 of {file} holds U+1F600, which cannot be sent" },
        { {}, "\xff\xfe=\xd8\x00\xde"s, "Line 1 of {file} holds U+1F600, which cannot be sent" },
        // The server splits the list at ";": one entry would reach it as two others.
        { { L"ok", L"vl://a;b" }, std::nullopt,
            "The Pixloc \"vl://a;b\" holds \";\", which separates Pixlocs in the request" },
        { { L";" }, "x\n", "The Pixloc \";\" holds \";\", which separates Pixlocs in the request" },
        // A long word is quoted by its ends, and the reason stays.
        { { std::wstring(20000, L'a') + L";b" }, std::nullopt,
            "The Pixloc \"" + std::string(40, 'a') + "..." + std::string(38, 'a')
                + ";b\" holds \";\", which separates Pixlocs in the request" },
        { { L"ok" }, "x\nvl://a;b\n",
            "Line 2 of {file} holds \";\", which separates Pixlocs in the request" },
        { {}, "\xff\xfe;\0"s, "Line 1 of {file} holds \";\", which separates Pixlocs in the request" },
        // UTF-16 text of an odd number of bytes would go out without its last byte.
        { {}, "\xff\xfex\0y"s, "{file} ends in half a UTF-16 character (an odd number of bytes)" },
        { { L"ok" }, "\xfe\xff\0x\0\n\0"s,
            "{file} ends in half a UTF-16 character (an odd number of bytes)" },
        { {}, "\xff\xfe\n"s, "{file} ends in half a UTF-16 character (an odd number of bytes)" },
        { { L"" }, std::nullopt, "No Pixloc found in the words given" },
        { {}, "", "No Pixloc found in {file}" },
        { {}, "\n\n", "No Pixloc found in {file}" },
    };
    for (const Row& row : rows) {
        std::string name;
        std::string got = listOf(row.words, row.bytes ? &*row.bytes : nullptr, nullptr, &name);
        std::string expected = "failed: " + row.failure;
        if (std::size_t at = expected.find("{file}"); at != std::string::npos)
            expected.replace(at, 6, name);
        EXPECT_EQ(got, expected);
    }
}

TEST(JoinedList, AWordTheEntryCouldNotDecodeIsRefusedWithItsBytesShown)
{
    char tool[] = "tool";
    char good[] = "ok";
    char bad[] = "a\\\xff\x01 b";
    char* words[] = { tool, good, bad };
    CuClientMain(3, words, listWords);
    EXPECT_EQ(sWordsRefusal, "The Pixloc \"a\\x5C\\xFF\\x01 b\" is not UTF-8 text");
    char aboveBmp[] = "vl://\xf0\x9f\x98\x80";
    char* others[] = { tool, aboveBmp, good };
    CuClientMain(3, others, listWords);
    EXPECT_EQ(sWordsRefusal, "The Pixloc \"vl://\\xF0\\x9F\\x98\\x80\" holds U+1F600, which cannot be sent");
    char nonCharacter[] = "a\xef\xbf\xbf";
    char* third[] = { tool, good, nonCharacter };
    CuClientMain(3, third, listWords);
    EXPECT_EQ(sWordsRefusal, "The Pixloc \"a\\xEF\\xBF\\xBF\" holds U+FFFF, which cannot be sent");
}

// What stands before the zero is read first: the first character of the line that cannot
// be sent is named, in every encoding.
TEST(JoinedList, AZeroInALineIsRefusedWithItsLineNumberAfterWhatStandsBeforeIt)
{
    const std::string rows[][2] = {
        { "x\na\0b\n"s, "Line 2 of {file} holds U+0000" },
        { "\0x\n"s, "Line 1 of {file} holds U+0000" },
        { "x\r\0y\n"s, "Line 2 of {file} holds U+0000" }, // the zero begins the line after the CR
        { "\xff\xfex\0\n\0a\0\0\0"s, "Line 2 of {file} holds U+0000" },
        { "\xf0\x9f\x98\x80\0"s, "Line 1 of {file} holds U+1F600" },
        { "\xff\xfe=\xd8\x00\xde\0\0"s, "Line 1 of {file} holds U+1F600" },
        { "\xfe\xff\xd8=\xde\x00\0\0"s, "Line 1 of {file} holds U+1F600" },
        { "\xef\xbb\xbf\xef\xbf\xbf\0"s, "Line 1 of {file} holds U+FFFF" },
        { "\xff\xfe\xff\xff\0\0"s, "Line 1 of {file} holds U+FFFF" },
        { "\xff\xfe=\xd8\x00\xde\r\0\0\0"s, "Line 1 of {file} holds U+1F600" },
    };
    for (const auto& row : rows) {
        std::string name;
        std::string got = listOf({}, &row[0], nullptr, &name);
        std::string expected = "failed: " + row[1] + ", which cannot be sent";
        expected.replace(expected.find("{file}"), 6, name);
        EXPECT_EQ(got, expected);
    }
}

// A line may be most of the file: what the refusal of its zero costs is not another line.
TEST(JoinedList, ALineBeforeAZeroIsNotCopied)
{
    const std::size_t units = 1 << 20;
    std::string line = "\xff\xfe";
    for (std::size_t i = 0; i < units; ++i)
        line += "a\0"s;
    line += "\n\0"s;
    // The line before is read alike into the same room: the two differ only by the
    // second line read before the zero.
    const std::string zeroAtOnce = line + "\0\0"s;
    const std::string zeroAfterALine = line + line.substr(2, 2 * units) + "\0\0"s;
    auto allocatedFor = [](const std::string& bytes) {
        long before = fixture::sAllocatedBytes;
        std::string name;
        std::string refusal = listOf({}, &bytes, nullptr, &name);
        EXPECT_EQ(refusal, "failed: Line 2 of " + name + " holds U+0000, which cannot be sent");
        return fixture::sAllocatedBytes - before;
    };
    long once = allocatedFor(zeroAtOnce);
    long afterALine = allocatedFor(zeroAfterALine);
    EXPECT_LT(afterALine - once, static_cast<long>(units))
        << "a quarter of the line's " << units * 4 << " bytes";
}

TEST(JoinedList, AMissingFileIsAFileException)
{
    TemporaryDirectory folder;
    const std::wstring name = wide(folder.path() + "/missing.txt");
    Util::JoinedList list(L"Pixloc", nullptr);
    try {
        list.Complete(name.c_str());
        ADD_FAILURE() << "nothing thrown";
    } catch (const Util::FileException& failure) {
        EXPECT_EQ(std::wstring(failure.what()), L"Could not open file " + name + L".");
    }
}

TEST(JoinedList, PrintShowsEveryNonEmptyPieceOnALineOfItsOwn)
{
    struct Row {
        std::string list;
        std::string shown;
    };
    const Row rows[] = {
        { ";p1;;p2;", "p1\np2\n" },
        { "a", "a\n" },
        { "", "" },
        { ";;;", "" },
        { "caf\xc3\xa9;\xe4\xb8\xad", "caf\xc3\xa9\n\xe4\xb8\xad\n" },
    };
    for (const Row& row : rows) {
        auto output = captured([&] { CuJoinedListPrintUTF8(row.list.data(), row.list.size()); });
        EXPECT_EQ(output.out, row.shown) << row.list;
    }
    // Only the n bytes given are the list.
    auto output = captured([] { CuJoinedListPrintUTF8("a;b;c", 3); });
    EXPECT_EQ(output.out, "a\nb\n");
}
