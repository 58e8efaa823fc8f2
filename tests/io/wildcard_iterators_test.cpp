// The wildcard iterators over fixture directories in a temporary folder: what each
// iterator visits and in which order (os.listdir's), the matcher against the rule it
// must follow for every short pattern, copies sharing one search, and the patterns and
// paths too long for the buffers.
#include "io/wildcard_iterators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/current_directory.h"
#include "support/forked_child.h"
#include "support/open_descriptors.h"
#include "support/python_reference.h"
#include "support/temporary_directory.h"
#include "support/utf8_text.h"

namespace {

using fixture::becomeNobody;
using fixture::ChildReport;
using fixture::CurrentDirectory;
using fixture::openDescriptors;
using fixture::runInChild;
using fixture::TemporaryDirectory;
using fixture::utf8;
using fixture::wide;

namespace fs = std::filesystem;

template <class Iterator> std::vector<std::wstring> visited(const std::wstring& pattern)
{
    std::vector<std::wstring> paths;
    for (Iterator it(pattern.c_str()); !it.at_end(); it.next()) {
        EXPECT_EQ(std::wstring(it.path()).substr(std::wcslen(it.path()) - std::wcslen(it.name())), it.name());
        paths.push_back(it.path());
    }
    return paths;
}

// The names os.listdir gives that the predicate keeps, with the prefix, in its order.
std::vector<std::wstring> listed(const std::string& directory, const std::wstring& prefix,
    const std::function<bool(const std::string&)>& keep)
{
    std::string lines = fixture::runPython("import os\nfor n in os.listdir('" + directory + "'): print(n)\n");
    std::vector<std::wstring> paths;
    for (std::size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string name = lines.substr(start, end - start);
        if (keep(name))
            paths.push_back(prefix + wide(name));
    }
    return paths;
}

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

// The rule the matcher follows: '*' takes one or more characters as the last character
// of the pattern, and otherwise tries the rest against each non-empty rest of the name.
bool ruleMatches(const char* pattern, const char* name)
{
    for (;; ++pattern, ++name) {
        if (*pattern == 0)
            return *name == 0;
        if (*name == 0)
            return false;
        if (*pattern == '*') {
            if (pattern[1] == 0)
                return true;
            for (; *name != 0; ++name)
                if (ruleMatches(pattern + 1, name))
                    return true;
            return false;
        }
        if (*pattern != '?' && *pattern != *name)
            return false;
    }
}

// Every text of up to length characters from the alphabet, the empty one first.
std::vector<std::string> allTexts(const std::string& alphabet, std::size_t length)
{
    std::vector<std::string> texts = { "" };
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (texts[i].size() < length)
            for (char c : alphabet)
                texts.push_back(texts[i] + c);
    return texts;
}

} // namespace

using WildcardIterators = CurrentDirectory;

TEST_F(WildcardIterators, VisitFilesOrDirectoriesInListingOrder)
{
    TemporaryDirectory temporary;
    const std::string& root = temporary.path();
    fs::create_directory(root + "/s");
    fs::create_directory(root + "/\xC3\xA9t\xC3\xA9");
    for (const char* name : { "a", "b", "x.txt", "y.txt.gz", ".hidden", "\xC3\xA9t\xC3\xA9/\xC3\xBC.txt" })
        touch(root + "/" + name);
    fs::create_symlink("s", root + "/to-s");
    fs::create_symlink("missing", root + "/dangling");
    auto isDirectory = [&](const std::string& name) { return fs::is_directory(root + "/" + name); };
    auto isFile = [&](const std::string& name) { return !isDirectory(name); };

    enter(root);
    EXPECT_EQ(visited<fwalk::file_iterator>(L"*"), listed(root, L"./", isFile));
    EXPECT_EQ(visited<fwalk::directory_iterator>(L"*"), listed(root, L"./", isDirectory));
    EXPECT_EQ(visited<fwalk::directory_iterator>(L"*").size(), 3u);
    EXPECT_EQ(visited<fwalk::file_iterator>(L".*"), (std::vector<std::wstring> { L"./.hidden" }));

    const std::wstring wideRoot = temporary.widePath();
    EXPECT_EQ(visited<fwalk::file_iterator>(wideRoot + L"/*.txt"),
        (std::vector<std::wstring> { wideRoot + L"/x.txt" }));
    EXPECT_EQ(visited<fwalk::file_iterator>(wideRoot + L"/\u00E9t\u00E9/*"),
        (std::vector<std::wstring> { wideRoot + L"/\u00E9t\u00E9/\u00FC.txt" }));
    // After the root there is no second separator; its entries are the system's.
    std::vector<std::wstring> underRoot = visited<fwalk::directory_iterator>(L"/t*");
    EXPECT_EQ(std::set<std::wstring>(underRoot.begin(), underRoot.end()).count(L"/tmp"), 1u);
    fwalk::directory_iterator atRoot(L"/tmp");
    EXPECT_STREQ(atRoot.root(), L"/");
    EXPECT_STREQ(atRoot.name(), L"tmp");
}

TEST(WildcardIterator, MatchesByTheRuleForEveryShortPattern)
{
    TemporaryDirectory temporary;
    // Every name of one to four letters a and b, and every pattern of up to four of
    // a, b, '*' and '?'.
    std::vector<std::string> names = allTexts("ab", 4);
    names.erase(names.begin());
    for (const std::string& name : names)
        touch(temporary.path() + "/" + name);
    std::vector<std::string> patterns = allTexts("ab*?", 4);
    for (const std::string& pattern : patterns) {
        std::set<std::string> expected;
        for (const std::string& name : names)
            if (ruleMatches(pattern.c_str(), name.c_str()))
                expected.insert(name);
        std::set<std::string> found;
        for (fwalk::file_iterator it((temporary.widePath() + L"/" + wide(pattern)).c_str()); !it.at_end();
             it.next())
            found.insert(utf8(it.name()));
        EXPECT_EQ(found, expected) << "pattern '" << pattern << "'";
    }
}

TEST(WildcardIterator, EndsWithNothingLeftOpen)
{
    TemporaryDirectory temporary;
    touch(temporary.path() + "/abc");
    touch(temporary.path() + "/ac");
    // Not UTF-8: passed over, also by the empty pattern that a final separator leaves.
    touch(temporary.path() + "/\xFF\xFE");
    const std::wstring root = temporary.widePath();
    std::size_t descriptors = openDescriptors();
    EXPECT_EQ(visited<fwalk::file_iterator>(root + L"/abc*"), std::vector<std::wstring> {});
    for (const wchar_t* pattern : { L"/a*c", L"/*", L"/??" }) {
        std::vector<std::wstring> found = visited<fwalk::file_iterator>(root + pattern);
        std::set<std::wstring> expected = { root + L"/abc", root + L"/ac" };
        if (std::wstring(pattern) == L"/??")
            expected.erase(root + L"/abc");
        EXPECT_EQ(std::set<std::wstring>(found.begin(), found.end()), expected) << utf8(pattern);
    }
    for (const std::wstring& pattern : { root + L"/missing/*", root + L"/z*", root + L"/", root + L"/?" }) {
        fwalk::file_iterator it(pattern.c_str());
        EXPECT_TRUE(it.at_end()) << utf8(pattern);
        EXPECT_STREQ(it.path(), L"");
        EXPECT_STREQ(it.name(), L"");
    }
    EXPECT_EQ(openDescriptors(), descriptors);

    fwalk::directory_iterator none;
    EXPECT_TRUE(none.at_end());
    none.next();
    EXPECT_TRUE(none.at_end());
    EXPECT_STREQ(none.root(), L"");
}

TEST(WildcardIterator, CopiesShareOneSearch)
{
    TemporaryDirectory temporary;
    for (const char* name : { "f1", "f2", "f3" })
        touch(temporary.path() + "/" + name);
    std::vector<std::wstring> all = visited<fwalk::file_iterator>(temporary.widePath() + L"/f*");
    ASSERT_EQ(all.size(), 3u);

    fwalk::file_iterator it((temporary.widePath() + L"/f*").c_str());
    fwalk::file_iterator before = it++;
    EXPECT_EQ(before.path(), all[0]);
    EXPECT_EQ(it.path(), all[1]);
    // Advancing the copy moves the shared search on; each keeps its own texts.
    before.next();
    EXPECT_EQ(before.path(), all[2]);
    EXPECT_EQ(it.path(), all[1]);
    it = it;
    EXPECT_EQ(it.path(), all[1]);
    it.next();
    EXPECT_TRUE(it.at_end());
    // The search ended elsewhere: the copy stays where it was.
    before.next();
    EXPECT_EQ(before.path(), all[2]);
    before = it;
    EXPECT_TRUE(before.at_end());
}

TEST(WildcardIterator, RefusesWhatTheBuffersCannotHold)
{
    TemporaryDirectory temporary;
    // A directory whose path, with '/', takes 200 characters.
    std::string directory = temporary.path() + "/" + std::string(198 - temporary.path().size(), 'd');
    fs::create_directory(directory);
    ASSERT_EQ(directory.size() + 1, 200u);
    touch(directory + "/" + std::string(55, 'f')); // a full path of 255 characters fits
    const std::wstring wideDirectory = wide(directory);
    std::vector<std::wstring> found = visited<fwalk::file_iterator>(wideDirectory + L"/*");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].size(), 255u);

    // A full path of 256 characters is passed over; the others are still visited.
    touch(directory + "/" + std::string(56, 'f'));
    found = visited<fwalk::file_iterator>(wideDirectory + L"/*");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].size(), 255u);
    fs::remove(directory + "/" + std::string(55, 'f'));
    EXPECT_TRUE(fwalk::file_iterator((wideDirectory + L"/*").c_str()).at_end());

    // The directory and the pattern proper share one buffer of 256 characters.
    fs::remove(directory + "/" + std::string(56, 'f'));
    touch(directory + "/" + std::string(55, 'f'));
    std::wstring fits = wideDirectory + L"/" + std::wstring(55, L'*');
    ASSERT_EQ(fits.size(), 255u);
    EXPECT_EQ(visited<fwalk::file_iterator>(fits).size(), 1u);
    EXPECT_TRUE(fwalk::file_iterator((fits + L"*").c_str()).at_end());
    EXPECT_TRUE(fwalk::file_iterator(std::wstring(5000, L'*').c_str()).at_end());
}

TEST(WildcardIterator, PassesOverAnEntryWhosePathDoesNotFit)
{
    TemporaryDirectory temporary;
    std::set<std::wstring> expected;
    for (int i = 0; i < 20; ++i) {
        touch(temporary.path() + "/short" + std::to_string(i));
        expected.insert(temporary.widePath() + L"/short" + std::to_wstring(i));
    }
    touch(temporary.path() + "/" + std::string(250, 'l'));
    fs::create_directory(temporary.path() + "/" + std::string(250, 'd'));
    fs::create_directory(temporary.path() + "/sub");
    std::vector<std::wstring> files = visited<fwalk::file_iterator>(temporary.widePath() + L"/*");
    EXPECT_EQ(std::set<std::wstring>(files.begin(), files.end()), expected);
    EXPECT_EQ(files.size(), 20u);
    EXPECT_EQ(visited<fwalk::directory_iterator>(temporary.widePath() + L"/*"),
        (std::vector<std::wstring> { temporary.widePath() + L"/sub" }));
}

namespace {

std::wstring joinedLines(const std::vector<std::wstring>& paths)
{
    std::wstring lines;
    for (const std::wstring& path : paths)
        lines += path + L"\n";
    return lines;
}

} // namespace

TEST(WildcardIterator, ASubdirectoryThatDoesNotOpenCountsAsAFile)
{
    TemporaryDirectory temporary;
    ASSERT_EQ(chmod(temporary.path().c_str(), 0755), 0);
    const std::string root = temporary.path();
    for (const char* name : { "open", "shut" })
        fs::create_directory(root + "/" + name);
    touch(root + "/plain");
    ASSERT_EQ(chmod((root + "/shut").c_str(), 0), 0);
    const std::wstring wideRoot = temporary.widePath();
    ChildReport report = runInChild(
        [&] {
            if (!becomeNobody())
                return std::string("could not become nobody");
            std::vector<std::wstring> files = visited<fwalk::file_iterator>(wideRoot + L"/*");
            std::sort(files.begin(), files.end());
            return utf8(joinedLines(files) + L"|"
                + joinedLines(visited<fwalk::directory_iterator>(wideRoot + L"/*")));
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(report.finished);
    EXPECT_EQ(report.text, utf8(wideRoot + L"/plain\n" + wideRoot + L"/shut\n|" + wideRoot + L"/open\n"));
    // The directory that nobody cannot open is still a directory to its owner.
    if (geteuid() == 0) {
        std::vector<std::wstring> directories = visited<fwalk::directory_iterator>(wideRoot + L"/*");
        EXPECT_EQ(directories.size(), 2u);
    }
    // Opened again, so that a user who is not root can remove it.
    EXPECT_EQ(chmod((root + "/shut").c_str(), 0755), 0);
}
