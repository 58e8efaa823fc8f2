// Odd and hostile names through every library call that hands a path to the system, on
// real files in a temporary folder: each name reaches the system as its UTF-8 bytes, or
// is refused when it has none; never as the file its low bytes would name (the decoy),
// and a name that the walk finds opens.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/memory.h"
#include "core/path_components.h"
#include "core/text_conversion.h"
#include "core/wide_runtime.h"
#include "io/buffered_file.h"
#include "io/directory_functions.h"
#include "io/directory_walk.h"
#include "io/file.h"
#include "io/file_info.h"
#include "io/file_search.h"
#include "io/filename.h"
#include "io/locked_file_descriptor.h"
#include "io/paged_file_reader.h"
#include "io/whole_file.h"
#include "io/wildcard_iterators.h"
#include "support/streams.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"
#include "support/utf8_text.h"

namespace {

using fixture::readFileBytes;
using fixture::TemporaryDirectory;
using fixture::utf8;
using fixture::wide;
using fixture::writeFileBytes;

namespace fs = std::filesystem;

// A name row holds the wide text handed to the library, the bytes the system should see, and a
// decoy that catches a call passing only the low byte of each character.
struct Name {
    std::wstring text;
    std::string bytes; // what the system holds; empty: the name has none and is refused
    std::string decoy; // the name the low byte of each character gives, where it is a plain name
};

// Rows with bytes must be found and made under exactly those bytes. The last three have none, so
// every call must refuse them, while their decoys still sit in the folder to be hit by mistake.
const std::vector<Name> kNames = {
    { L"caf\u00E9", "caf\xC3\xA9", "caf\xE9" },
    { L"list\u0100.bak", "list\xC4\x80.bak", "list" }, // the low byte 0 ended the name
    { L"x\u0141y", "x\xC5\x81y", "xAy" },
    { L"\u012E\u012E", "\xC4\xAE\xC4\xAE", "" }, // low bytes "..": the parent
    { L"a\u012Fb", "a\xC4\xAF\x62", "" }, // low byte '/'
    { L"\u4E2D\u6587 x", "\xE4\xB8\xAD\xE6\x96\x87 x", "" }, // three-byte forms
    { L"\uFFFE", "\xEF\xBF\xBE", "" }, // the last character that reads back
    { L"bad\uFFFF", "", "bad\xFF" }, // U+FFFF never decodes
    { std::wstring(L"bad") + static_cast<wchar_t>(0xD800), "", "bad" }, // a surrogate
    { L"bad\U0001F600", "", "bad" }, // beyond the three-byte forms
};

// Reads until read returns 0 at the end or -1 on an error, so a failed read just ends the content
// early.
std::string readFd(int fd)
{
    std::string bytes;
    char piece[64];
    for (ssize_t got; (got = read(fd, piece, sizeof piece)) > 0;)
        bytes.append(piece, static_cast<std::size_t>(got));
    return bytes;
}

// The names in the folder as the system lists them.
std::set<std::string> entries(const std::string& folder)
{
    // directory_iterator leaves out . and .., so the set holds only real entries, as raw system
    // bytes.
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// One row's folder: the decoy holds "decoy", and the name, where it has bytes, "meant".
class NameFolder {
public:
    explicit NameFolder(const Name& name)
        : mName(name)
    {
        // An empty decoy marks a row whose low bytes give no usable file name, so no decoy file is
        // made.
        if (!name.decoy.empty())
            writeFileBytes(mDir.path() + "/" + name.decoy, "decoy");
    }

    // path is what the library gets; systemPath is the same file as the bytes the test uses
    // through std calls.
    std::wstring path() const { return mDir.widePath() + L"/" + mName.text; }
    std::string systemPath() const { return mDir.path() + "/" + mName.bytes; }
    const std::string& folder() const { return mDir.path(); }
    std::wstring wideFolder() const { return mDir.widePath(); }
    // An empty byte form means every call must refuse the name.
    bool refused() const { return mName.bytes.empty(); }

    void makeMeant() const { writeFileBytes(systemPath(), "meant"); }
    bool decoyUntouched() const
    {
        return mName.decoy.empty() || readFileBytes(mDir.path() + "/" + mName.decoy) == "decoy";
    }

    // What the folder holds besides the decoy.
    std::set<std::string> made() const
    {
        std::set<std::string> names = entries(mDir.path());
        // With no decoy this erases the empty string, which matches no entry.
        names.erase(mName.decoy);
        return names;
    }

    void clear() const
    {
        // remove_all also takes away directories together with anything made under them, so the
        // next creator starts from an empty folder.
        for (const std::string& entry : made())
            fs::remove_all(mDir.path() + "/" + entry);
    }

private:
    // Held by reference, so the Name must outlive the folder; the rows of kNames do.
    const Name& mName;
    TemporaryDirectory mDir;
};

// A reader gives the content of the named file, or "refused".
struct Reader {
    const char* call;
    std::function<std::string(const std::wstring&)> read;
};

std::string refusedWith(int error)
{
    // A refusal with an unexpected errno carries that number, so it no longer equals "refused" and
    // the failing check shows it; for example, errno 2 gives "refused, errno 2".
    return errno == error ? "refused" : "refused, errno " + std::to_string(errno);
}

const std::vector<Reader> kReaders = {
    { "wfopen",
        [](const std::wstring& path) {
            FILE* file = wfopen(path.c_str(), L"r");
            if (file == nullptr)
                return refusedWith(EILSEQ);
            std::string content = readFd(fileno(file));
            std::fclose(file);
            return content;
        } },
    { "wopen",
        [](const std::wstring& path) {
            int fd = wopen(path.c_str(), O_RDONLY);
            if (fd == -1)
                return refusedWith(EILSEQ);
            std::string content = readFd(fd);
            close(fd);
            return content;
        } },
    { "CuFileLockOpenRead",
        [](const std::wstring& path) {
            int fd = CuFileLockOpenRead(path.c_str());
            if (fd == -1)
                return std::string("refused");
            std::string content = readFd(fd);
            CuFileLockClose(fd);
            return content;
        } },
    { "BufferedFile",
        [](const std::wstring& path) {
            // The throw carries the first line out, so thrownText returns either the open failure
            // or "read " followed by the line. The files hold no line end, so that line is the
            // whole content.
            std::wstring failure = fixture::thrownText([&] {
                Util::BufferedFile file(path.c_str(), L"r", 0, 0);
                std::wstring line;
                file.ReadLine(line, nullptr);
                throw Util::BaseException(L"read %ls", line.c_str());
            });
            if (failure == L"Could not open file " + path + L".")
                return std::string("refused");
            return utf8(failure.substr(failure.find(L' ') + 1));
        } },
    { "CuFileReadAll",
        [](const std::wstring& path) {
            try {
                return CuFileReadAll(path.c_str());
            } catch (const Util::FileException&) {
                return std::string("refused");
            }
        } },
    { "CuFileCopy",
        [](const std::wstring& path) {
            // CuFileCopy takes the destination first. The copy is read and then removed, so the
            // folder again holds only what the test made.
            std::wstring copy = path + L".copy";
            try {
                CuFileCopy(copy.c_str(), path.c_str());
            } catch (const Util::FileException&) {
                return std::string("refused");
            }
            std::string content = readFileBytes(utf8(copy));
            fs::remove(utf8(copy));
            return content;
        } },
    { "mapfile",
        [](const std::wstring& path) {
            fwalk::mapfile file;
            file.open(path.c_str());
            // An empty mapping counts as a refusal; every file here holds some bytes, so this
            // cannot be mistaken for content.
            if (file.begin() == file.end())
                return std::string("refused");
            std::string content;
            for (fwalk::mapfile_iterator it = file.begin(); it != file.end(); ++it)
                content += static_cast<char>(*it);
            return content;
        } },
};

// Whether the library finds a file at the path.
bool fileExists(const std::wstring& path)
{
    struct stat info;
    // wcstat comes from the wide runtime layer, so a refused name also reads as absent.
    return wcstat(path.c_str(), &info) == 0;
}

// A creator makes the name as a file or a directory (the path below it, for the two
// that make parents); true on success.
struct Creator {
    const char* call;
    bool directory;
    std::function<bool(const std::wstring&)> create;
};

const std::vector<Creator> kCreators = {
    { "wfopen", false,
        [](const std::wstring& path) {
            FILE* file = wfopen(path.c_str(), L"w");
            return file != nullptr && std::fclose(file) == 0;
        } },
    { "wopen", false,
        [](const std::wstring& path) {
            int fd = wopen(path.c_str(), O_CREAT | O_WRONLY);
            return fd != -1 && close(fd) == 0;
        } },
    { "CuFileLockOpenWrite", false,
        [](const std::wstring& path) {
            int fd = CuFileLockOpenWrite(path.c_str(), 1);
            // CuFileLockClose reports success as 1, unlike close.
            return fd != -1 && CuFileLockClose(fd) == 1;
        } },
    { "File", false,
        [](const std::wstring& path) {
            // A File made and destroyed in place creates the file; success means construction
            // throws nothing.
            return fixture::thrownText([&] { Util::File(path.c_str(), L"w", Util::TypeUTF8); })
                == L"(nothing thrown)";
        } },
    { "CuFileWrite", false,
        [](const std::wstring& path) {
            // CuFileWrite and the three calls after it give no result that is checked here, so
            // success is judged by whether the file exists afterwards.
            CuFileWrite(path.c_str(), "x", 1);
            return fileExists(path);
        } },
    { "CuFileAppend", false,
        [](const std::wstring& path) {
            CuFileAppend(path.c_str(), "x", 1);
            return fileExists(path);
        } },
    { "CuFilePrintf", false,
        [](const std::wstring& path) {
            CuFilePrintf(path.c_str(), L"%d", 1);
            return fileExists(path);
        } },
    { "CuFileAppendf", false,
        [](const std::wstring& path) {
            CuFileAppendf(path.c_str(), L"%d", 1);
            return fileExists(path);
        } },
    { "CuFileCopy", false,
        [](const std::wstring& path) {
            // Copying the empty /dev/null onto the path creates it as an empty file.
            return fixture::thrownText([&] { CuFileCopy(path.c_str(), L"/dev/null"); })
                == L"(nothing thrown)";
        } },
    { "wmkdir", true, [](const std::wstring& path) { return wmkdir(path.c_str()) == 0; } },
    { "CuDirCreate", true, [](const std::wstring& path) { return CuDirCreate(path.c_str(), -1) == 0; } },
    { "CuDirCreatePath", true,
        [](const std::wstring& path) { return CuDirCreatePath((path + L"/sub").c_str(), -1) == 0; } },
    { "CuDirCreateMissingDirectories", true,
        [](const std::wstring& path) {
            // Only the folders above file are made, not file itself, so the name appears as a
            // directory.
            return CuDirCreateMissingDirectories((path + L"/file").c_str(), -1) == 0;
        } },
};

struct Found {
    CuLong kind;
    std::wstring path;
};

CuLong record(CuLong kind, const wchar_t* path, void* user)
{
    // user is the vector given to walk; WalkContinue keeps the walk going after each entry.
    static_cast<std::vector<Found>*>(user)->push_back({ kind, path });
    return WalkContinue;
}

std::vector<Found> walk(const std::wstring& root, int expected = 0)
{
    std::vector<Found> found;
    // The walk's result is 0 when it finishes normally; the limit test passes -1.
    EXPECT_EQ(CuDoForEachFile(root.c_str(), record, &found), expected);
    return found;
}

} // namespace

TEST(SystemNames, ReadersOpenTheNameItselfNeverItsDecoy)
{
    for (const Name& name : kNames) {
        SCOPED_TRACE(utf8(name.text));
        NameFolder folder(name);
        if (!folder.refused())
            folder.makeMeant();
        for (const Reader& reader : kReaders)
            EXPECT_EQ(reader.read(folder.path()), folder.refused() ? "refused" : "meant") << reader.call;
        // info starts zeroed, so a refused name leaves size 0 and inode 0, which FileInfo's own
        // stat data must match.
        struct stat info { };
        // errno is cleared so that only wcstat and waccess can set it; an accepted name must leave
        // it at 0.
        errno = 0;
        EXPECT_EQ(wcstat(folder.path().c_str(), &info), folder.refused() ? -1 : 0);
        EXPECT_EQ(waccess(folder.path().c_str(), R_OK), folder.refused() ? -1 : 0);
        EXPECT_EQ(errno, folder.refused() ? EILSEQ : 0);
        // 5 is the length of the meant content.
        EXPECT_EQ(info.st_size, folder.refused() ? 0 : 5);
        Util::FileInfo fileInfo(folder.path().c_str());
        fileInfo.checkStats();
        EXPECT_EQ(fileInfo.statOk, folder.refused() ? 0 : 1);
        EXPECT_EQ(fileInfo.statData.st_ino, info.st_ino);
    }
}

TEST(SystemNames, CreatorsMakeTheNameItselfOrNothing)
{
    for (const Name& name : kNames) {
        SCOPED_TRACE(utf8(name.text));
        NameFolder folder(name);
        for (const Creator& creator : kCreators) {
            // Each creator must succeed exactly when the name has bytes.
            EXPECT_EQ(creator.create(folder.path()), !folder.refused()) << creator.call;
            if (folder.refused()) {
                EXPECT_EQ(folder.made(), std::set<std::string>()) << creator.call;
                continue;
            }
            // The folder must hold exactly one new entry, with the name's bytes, and neither the
            // decoy nor a truncated name.
            EXPECT_EQ(folder.made(), std::set<std::string> { name.bytes }) << creator.call;
            EXPECT_EQ(fs::is_directory(folder.systemPath()), creator.directory) << creator.call;
            folder.clear();
        }
        // Checked after all creators, so none of them may have opened the decoy for writing.
        EXPECT_TRUE(folder.decoyUntouched());
    }
}

TEST(SystemNames, RenamingAndRemovingTakeTheNameItself)
{
    for (const Name& name : kNames) {
        SCOPED_TRACE(utf8(name.text));
        NameFolder folder(name);
        std::wstring plain = folder.wideFolder() + L"/plain";
        // plain gives rename a source that exists, so a failure can come only from the target
        // name.
        writeFileBytes(folder.folder() + "/plain", "meant");
        if (folder.refused()) {
            errno = 0;
            // On refusal, rename fails with EILSEQ and plain stays where it was.
            EXPECT_EQ(wrename(plain.c_str(), folder.path().c_str()), -1);
            EXPECT_EQ(errno, EILSEQ);
            EXPECT_EQ(wremove(folder.path().c_str()), -1);
            EXPECT_EQ(wrmdir(folder.path().c_str()), -1);
            EXPECT_EQ(CuDirRemove(folder.path().c_str()), -1);
            EXPECT_EQ(folder.made(), std::set<std::string> { "plain" });
            continue;
        }
        ASSERT_EQ(wrename(plain.c_str(), folder.path().c_str()), 0);
        EXPECT_EQ(readFileBytes(folder.systemPath()), "meant");
        EXPECT_EQ(wremove(folder.path().c_str()), 0);
        // A directory is made under the system bytes for each of the two removal calls in turn.
        fs::create_directory(folder.systemPath());
        EXPECT_EQ(wrmdir(folder.path().c_str()), 0);
        fs::create_directory(folder.systemPath());
        EXPECT_EQ(CuDirRemove(folder.path().c_str()), 0);
        EXPECT_EQ(folder.made(), std::set<std::string>());
        EXPECT_TRUE(folder.decoyUntouched());
    }
}

// Every path the walk reports opens, as the file that was listed; dirname and basename
// take it apart into the folder and the name.
TEST(SystemNames, WhatTheWalkFindsOpens)
{
    for (const Name& name : kNames) {
        SCOPED_TRACE(utf8(name.text));
        NameFolder folder(name);
        if (!folder.refused())
            folder.makeMeant();
        std::set<std::wstring> names;
        for (const Found& found : walk(folder.wideFolder())) {
            // Only files were made, so any other kind of entry is wrong.
            ASSERT_EQ(found.kind, WalkFile);
            // With a null buffer, both calls return allocated text, which is released with CuFree
            // below.
            wchar_t* last = CuBasename(nullptr, found.path.c_str(), 0);
            wchar_t* directory = CuDirname(nullptr, found.path.c_str(), 0);
            ASSERT_NE(last, nullptr);
            ASSERT_NE(directory, nullptr);
            names.insert(last);
            EXPECT_EQ(std::wstring(directory), folder.wideFolder());
            // A found path whose last part is the name's text must open the meant file; any other
            // path is the decoy.
            std::string expected = std::wstring(last) == name.text ? "meant" : "decoy";
            CuFree(last);
            CuFree(directory);
            for (const Reader& reader : kReaders)
                EXPECT_EQ(reader.read(found.path), expected) << reader.call;
        }
        // The decoys that are no UTF-8 are no name of any wide text: the walk leaves them out.
        std::set<std::wstring> expected;
        if (!folder.refused())
            expected.insert(name.text);
        if (!name.decoy.empty() && !wide(name.decoy).empty())
            expected.insert(wide(name.decoy));
        EXPECT_EQ(names, expected);
    }
}

namespace {

// The other calls that find names in a folder, each giving the full paths it found.
struct Finder {
    const char* call;
    std::function<std::vector<std::wstring>(const std::wstring&)> find;
};

const std::vector<Finder> kFinders = {
    { "CuFindFirstFile",
        [](const std::wstring& folder) {
            std::vector<std::wstring> paths;
            // The handle starts null, is filled by CuFindFirstFile, and is closed after the last
            // entry.
            CuFindHandle handle = nullptr;
            for (int more = CuFindFirstFile(&handle, folder.c_str(), L"*", 1, 0); more != 0;
                 more = CuFindNextFile(&handle)) {
                wchar_t* path = CuFindGetPathNameExtension(handle, nullptr);
                paths.push_back(path);
                CuFree(path);
            }
            CuFindClose(&handle);
            return paths;
        } },
    { "file_iterator",
        [](const std::wstring& folder) {
            std::vector<std::wstring> paths;
            // The pattern lists every entry in the folder.
            for (fwalk::file_iterator it((folder + L"/*").c_str()); !it.at_end(); it.next())
                paths.push_back(it.path());
            return paths;
        } },
    { "FileInfo::ListFiles",
        [](const std::wstring& folder) {
            std::vector<std::wstring> paths;
            std::unique_ptr<std::vector<std::wstring>> names = Util::FileInfo(folder.c_str()).ListFiles();
            for (const std::wstring& name : *names)
                paths.push_back(folder + L"/" + name);
            return paths;
        } },
};

} // namespace

// What the searches, the wildcard iterators and the listing find is what the walk finds,
// and it opens.
TEST(SystemNames, WhatTheOtherFindersFindOpens)
{
    for (const Name& name : kNames) {
        SCOPED_TRACE(utf8(name.text));
        NameFolder folder(name);
        if (!folder.refused())
            folder.makeMeant();
        std::set<std::wstring> walked;
        for (const Found& found : walk(folder.wideFolder()))
            walked.insert(found.path);
        for (const Finder& finder : kFinders) {
            std::vector<std::wstring> found = finder.find(folder.wideFolder());
            // Compared as sets, so a finder may return its entries in any order.
            EXPECT_EQ(std::set<std::wstring>(found.begin(), found.end()), walked) << finder.call;
            for (const std::wstring& path : found) {
                std::string expected = path == folder.path() ? "meant" : "decoy";
                // Reads through wfopen alone, since the full set of readers was run on the walk's
                // paths in the walk test.
                EXPECT_EQ(kReaders[0].read(path), expected) << finder.call;
            }
        }
    }
}

// The current directory read back is the directory entered, and relative canonical paths
// go under it.
TEST(SystemNames, TheCurrentDirectoryReadsBackAsEntered)
{
    struct BackToTheStart {
        // The destructor returns to the starting directory even when an ASSERT leaves the test
        // early.
        fs::path start = fs::current_path();
        ~BackToTheStart() { fs::current_path(start); }
    } back;
    for (const Name& name : kNames) {
        // A name with no bytes cannot be made as a directory, so there is nothing to enter.
        if (name.bytes.empty())
            continue;
        SCOPED_TRACE(utf8(name.text));
        NameFolder folder(name);
        ASSERT_EQ(wmkdir(folder.path().c_str()), 0);
        ASSERT_EQ(wchdir(folder.path().c_str()), 0);
        wchar_t current[1024];
        // wgetcwd returns its buffer on success.
        EXPECT_EQ(wgetcwd(current, 1024), current);
        EXPECT_EQ(std::wstring(current), folder.path());
        // The relative name x resolves under the current directory, here the name's folder.
        EXPECT_EQ(std::wstring(Util::Filename(L"x", true).GetText()), folder.path() + L"/x");
        // Returning here means the folder is not the current directory when its TemporaryDirectory
        // goes away at the end of the round.
        fs::current_path(back.start);
    }
}

namespace {

// A file whose path has exactly `total` bytes under base, made of two-byte characters in
// folders of 100 of them, as the system holds it and as wide text.
struct LongPath {
    std::string bytes;
    std::wstring text;
};

LongPath longPathUnder(const TemporaryDirectory& base, std::size_t total)
{
    LongPath path { base.path(), base.widePath() };
    // Folders of 201 bytes each (a slash and 100 two-byte characters) are added while more than
    // 255 bytes remain, so the final name keeps at most 254. With a 40-byte base and a total of
    // 1023, the path grows to 241, 442, 643 and 844 bytes; then 179 remain and the loop stops.
    while (total - path.bytes.size() > 255) {
        path.bytes += "/";
        path.text += L"/";
        for (int i = 0; i < 100; ++i) {
            path.bytes += "\xC3\xA9";
            path.text += L'\u00E9';
        }
        // create_directory leaves an existing folder alone, so the 1023- and 1024-byte paths can
        // share the same folders.
        fs::create_directory(path.bytes);
    }
    // The name takes the rest after its slash, and an odd count starts with one f. In the example,
    // 1023 - 844 - 1 = 178, which gives 89 two-byte characters and no f.
    std::size_t name = total - path.bytes.size() - 1;
    path.bytes += "/" + std::string(name % 2, 'f');
    path.text += L"/" + std::wstring(name % 2, L'f');
    for (std::size_t i = 0; i < name / 2; ++i) {
        path.bytes += "\xC3\xA9";
        path.text += L'\u00E9';
    }
    writeFileBytes(path.bytes, "long");
    return path;
}

} // namespace

// 1023 bytes is the most the wide runtime layer and the walk take, however few
// characters they are; the locked descriptors have no limit of their own.
TEST(SystemNames, TheLimitCountsTheBytesTheSystemGets)
{
    TemporaryDirectory base;
    LongPath fits = longPathUnder(base, 1023);
    // Both paths lie under the same base; the second is one byte more than the wide layer takes.
    LongPath tooLong = longPathUnder(base, 1024);
    ASSERT_EQ(fits.bytes.size(), 1023u);
    // Fewer than 600 characters yet 1024 bytes: the limit is counted in bytes.
    ASSERT_LT(tooLong.text.size(), 600u);
    // The std calls open the too-long path, so any refusal below comes from the library's limit.
    ASSERT_EQ(readFileBytes(tooLong.bytes), "long");

    FILE* file = wfopen(fits.text.c_str(), L"r");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    errno = 0;
    EXPECT_EQ(wfopen(tooLong.text.c_str(), L"r"), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
    // The locked descriptor opens the same path that wfopen refused.
    int fd = CuFileLockOpenRead(tooLong.text.c_str());
    EXPECT_EQ(readFd(fd), "long");
    CuFileLockClose(fd);

    std::vector<std::wstring> files;
    // The walk returns -1 after meeting the too-long path but still reports the file that fits.
    for (const Found& found : walk(base.widePath(), -1))
        if (found.kind == WalkFile)
            files.push_back(found.path);
    EXPECT_EQ(files, std::vector<std::wstring> { fits.text });
    EXPECT_EQ(kReaders[0].read(files.at(0)), "long");
}
