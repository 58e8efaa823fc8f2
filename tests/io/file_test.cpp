// Files as streams on real files: opens by mode and type, byte-order marks found and
// written, the failures and their texts, the standard streams, shared descriptors,
// locks against util-linux flock(1), and pipes whose first bytes cannot be re-read.
#include "io/file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/exceptions.h"
#include "io/stream_buffer.h"
#include "support/flock_holder.h"
#include "support/open_descriptors.h"
#include "support/program_output.h"
#include "support/python_reference.h"
#include "support/streams.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"

namespace {

using fixture::exclusiveLockIsFree;
using fixture::FlockHolder;
using fixture::openDescriptors;
using fixture::ProgramOutput;
using fixture::readFileBytes;
using fixture::TemporaryDirectory;
using fixture::thrownText;
using fixture::writeFileBytes;
using std::chrono::milliseconds;

// Each char becomes one wchar_t of the same value, with no decoding, so the wide name spells the
// same characters only for ASCII paths.
std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Every byte left in the file, through reads of a few bytes each.
std::string readRest(Util::File& file)
{
    // Collects bytes until BlockRead returns zero or less; an exception from BlockRead passes out
    // to the caller, which FailedOperationsThrowTheirTexts relies on when reading a directory.
    std::string bytes;
    // A piece this small makes reads straddle any bytes the file kept back after looking for a
    // mark, so a byte lost or repeated at that seam shows up.
    char piece[3];
    for (CuLong got; (got = file.BlockRead(piece, sizeof piece)) > 0;)
        bytes.append(piece, got);
    return bytes;
}

void writeText(Util::File& file, const std::wstring& text)
{
    // The text is encoded by the stream buffer over this file, so the bytes that reach the disk
    // depend on file.type; the tests compare exactly those bytes.
    Util::StreamBuffer out(file, 0);
    out.Write(text.c_str());
    // Flush while both the buffer and the file still exist, so the encoded bytes are in the file
    // before the File closes and the test reads it.
    out.Flush();
}

// Sets a class variable for one test and puts the old value back.
class DefaultTypeOverride {
public:
    // Holds a reference, so the variable must outlive the override; the new value is in place from
    // construction until the destructor runs.
    DefaultTypeOverride(CuLong& variable, CuLong value)
        : variable(variable)
        , saved(variable)
    {
        variable = value;
    }
    // Runs on every way out of the scope, including a failed ASSERT that returns early, so a
    // default changed for one test never leaks into the next.
    ~DefaultTypeOverride() { variable = saved; }
    // Copies are deleted so the saved value is put back exactly once.
    DefaultTypeOverride(const DefaultTypeOverride&) = delete;
    DefaultTypeOverride& operator=(const DefaultTypeOverride&) = delete;

private:
    CuLong& variable;
    CuLong saved;
};

} // namespace

TEST(File, WritesEachTypeAsPythonEncodesItAndAppendsWithoutASecondMark)
{
    // One row per type: the file is written fresh, then appended to, and both results are compared
    // with what python3 encodes for the same text.
    struct Row {
        CuLong type;
        const char* codec; // the python expression of the encoding
        bool marked;
        std::wstring text;
    };
    // Four characters plus a newline, of one, two, three and three UTF-8 bytes, so each encoding
    // is exercised beyond ASCII.
    const std::wstring text = L"A\u00e9\u20ac\u65e5\n";
    // The TypeAscii row is compared with latin-1 and uses a shorter text, because latin-1 cannot
    // encode the last two characters and python would fail; the TypeBinary row expects UTF-16 in
    // the machine's own byte order with no mark.
    const Row rows[] = {
        { Util::TypeAscii, "'latin-1'", false, L"A\u00e9\n" },
        { Util::TypeUTF8, "'utf-8'", false, text },
        { Util::TypeUTF8BOM, "'utf-8'", true, text },
        { Util::TypeUTF16BE, "'utf-16-be'", true, text },
        { Util::TypeUTF16LE, "'utf-16-le'", true, text },
        { Util::TypeBinary, "'utf-16-le' if sys.byteorder == 'little' else 'utf-16-be'", false, text },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.codec);
        std::string literal = "'";
        for (wchar_t c : row.text) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            literal += escape;
        }
        literal += "'";
        // once is what a fresh write must produce, with the mark for marked types; again, without
        // the mark, is what an append must add.
        std::string mark = row.marked ? "'\\ufeff' + " : "";
        std::string once = fixture::runPython(
            "import sys\nsys.stdout.buffer.write((" + mark + literal + ").encode(" + row.codec + "))\n");
        std::string again = fixture::runPython(
            "import sys\nsys.stdout.buffer.write(" + literal + ".encode(" + row.codec + "))\n");
        // If python printed nothing, once + again would equal once and an append that wrote
        // nothing would still pass.
        ASSERT_FALSE(again.empty());
        TemporaryDirectory dir;
        std::string path = dir.path() + "/typed";
        // Existing content proves that "w" empties the file first.
        writeFileBytes(path, "old content");
        {
            Util::File file(widen(path).c_str(), L"w", row.type);
            EXPECT_EQ(file.type, row.type);
            writeText(file, row.text);
        }
        EXPECT_TRUE(readFileBytes(path) == once);
        {
            // A marked type must match the file's mark; the others ask for no detection.
            Util::File file(widen(path).c_str(), L"a", row.type);
            EXPECT_EQ(file.type, row.type);
            writeText(file, row.text);
        }
        // The appended part carries no second mark even for marked types.
        EXPECT_TRUE(readFileBytes(path) == once + again);
    }
}

TEST(File, OpensForWritingAndAppendingByModeAndType)
{
    struct Row {
        const char* what;
        std::optional<std::string> before; // none: the file does not exist
        const wchar_t* mode;
        CuLong type;
        std::wstring written;
        CuLong typeFound;
        std::string after;
    };
    // Literals with a zero byte give their length, since a const char* constructor stops at the
    // first zero; "\xFF\xFE" "A\0" is split because a hex escape takes every following hex digit,
    // so "\xFEA" would be one escape. The row with nothing written shows that the mark goes out
    // with the first text, not at open; an existing file without a mark gets no mark in its
    // middle, while an empty one does.
    const Row rows[] = {
        { "mark then text", "old", L"w", 6, L"A", 6, std::string("\xFE\xFF\0A", 4) },
        { "nothing written leaves it empty", "old", L"w", 6, L"", 6, "" },
        { "type 0 writes UTF-8", "old", L"w", 0, L"\u00e9", 4, "\xC3\xA9" },
        { "any other mode writes", "old", L"x", 4, L"new", 4, "new" },
        { "an empty mode writes", "old", L"", 4, L"new", 4, "new" },
        { "a missing file is created as UTF-8", std::nullopt, L"a", 0, L"hi", 4, "hi" },
        { "a missing file keeps a marked type", std::nullopt, L"a", 6, L"A", 6,
            std::string("\xFE\xFF\0A", 4) },
        { "appending to a file without mark", "old", L"a", 0, L"new", 4, "oldnew" },
        { "appending UTF-16 little-endian", std::string("\xFF\xFEh\0", 4), L"a", 0, L"i", 7,
            std::string("\xFF\xFEh\0i\0", 6) },
        { "appending UTF-8 with mark", "\xEF\xBB\xBFh", L"a", 1, L"i", 5, "\xEF\xBB\xBFhi" },
        { "an empty file gets the mark", "", L"a", 7, L"A", 7,
            std::string("\xFF\xFE"
                        "A\0",
                4) },
        { "a marked type over a file without mark", "old", L"a", 6, L"A", 6, std::string("old\0A", 5) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TemporaryDirectory dir;
        std::string path = dir.path() + "/f";
        if (row.before)
            writeFileBytes(path, *row.before);
        {
            Util::File file(widen(path).c_str(), row.mode, row.type);
            EXPECT_EQ(file.type, row.typeFound);
            // Every file opened by name here is reported as seekable and without CRLF translation,
            // whatever mode or type the row asks for.
            EXPECT_EQ(file.randomAccess, 1);
            EXPECT_EQ(file.crlf, 0);
            writeText(file, row.written);
        }
        EXPECT_EQ(readFileBytes(path), row.after);
    }
}

TEST(File, DefaultTypesAreReadAtEveryOpen)
{
    TemporaryDirectory dir;
    std::string path = dir.path() + "/f";
    {
        // Type 0 for writing takes sDefaultWriteType, which is read at this open and not earlier.
        DefaultTypeOverride write(Util::File::sDefaultWriteType, Util::TypeUTF16BE);
        Util::File file(widen(path).c_str(), L"w", 0);
        writeText(file, L"A");
    }
    // The mark of the default write type was written, as for an explicit UTF-16 big-endian type.
    EXPECT_EQ(readFileBytes(path), std::string("\xFE\xFF\0A", 4));
    {
        // No detection: the mark is taken as text of the default type.
        DefaultTypeOverride append(Util::File::sDefaultAppendType, Util::TypeUTF8);
        // With type 0 and an existing file, sDefaultAppendType is taken as it stands even though
        // the file starts with another mark.
        Util::File file(widen(path).c_str(), L"a", 0);
        EXPECT_EQ(file.type, Util::TypeUTF8);
    }
    {
        DefaultTypeOverride write(Util::File::sDefaultWriteType, Util::TypeUTF16LE);
        // A missing file opened for appending is created with the default write type, even though
        // type 1 is passed here rather than 0.
        Util::File file((dir.widePath() + L"/missing").c_str(), L"a", 1);
        EXPECT_EQ(file.type, Util::TypeUTF16LE);
    }
}

TEST(File, ReadingFindsTheMarkSkipsItAndLosesNoOtherByte)
{
    struct Row {
        std::string bytes;
        CuLong type;
        CuLong typeFound;
        std::string read;
    };
    // A mark is skipped only when the type allows it: a type given as itself reads a matching mark
    // away, a type that does not look for marks returns the mark as data, and incomplete marks
    // such as two or one leading bytes come back unchanged with the fallback type.
    const Row rows[] = {
        { "x", 0, 4, "x" },
        { "", 0, 4, "" },
        { "\xEF\xBB\xBFhi", 0, 5, "hi" },
        { "\xEF\xBB\xBFhi", 4, 4, "\xEF\xBB\xBFhi" },
        { "\xEF\xBB\xBFhi", 5, 5, "hi" },
        { "hi", 5, 5, "hi" },
        { std::string("h\0i\0", 4), 7, 7, std::string("h\0i\0", 4) },
        { std::string("\xFF\xFEh\0", 4), 0, 7, std::string("h\0", 2) },
        { std::string("\xFE\xFF\0h", 4), 1, 6, std::string("\0h", 2) },
        { std::string("\xFE\xFF\0h", 4), 6, 6, std::string("\0h", 2) },
        { "\xEF\xBB", 0, 4, "\xEF\xBB" },
        { "\xEF\xBBx", 0, 4, "\xEF\xBBx" },
        { "\xFE", 0, 4, "\xFE" },
        { "\xFF\xFE", 3, 3, "\xFF\xFE" },
        { "\xFF\xFE", 2, 2, "\xFF\xFE" },
    };
    for (const Row& row : rows) {
        // The trace gives type and size rather than the bytes, which are mostly unprintable.
        SCOPED_TRACE(testing::Message() << "type " << row.type << ", " << row.bytes.size() << " bytes");
        TemporaryDirectory dir;
        std::string path = dir.path() + "/f";
        writeFileBytes(path, row.bytes);
        Util::File file(widen(path).c_str(), L"r", row.type);
        EXPECT_EQ(file.type, row.typeFound);
        EXPECT_EQ(readRest(file), row.read);
    }
}

TEST(File, FailedOpensThrowTheirTextsAndLeaveTheFileAndNoDescriptor)
{
    struct Row {
        const char* what;
        std::optional<std::string> before;
        const char* name; // under the test's directory
        const wchar_t* mode;
        CuLong type;
        const wchar_t* text; // %ls is the name given
    };
    const Row rows[] = {
        { "missing", std::nullopt, "f", L"r", 0, L"Could not open file %ls." },
        { "missing directory", std::nullopt, "none/f", L"w", 4, L"Could not open file %ls." },
        { "missing directory, appending", std::nullopt, "none/f", L"a", 0, L"Could not open file %ls." },
        { "detection for writing", "keep", "f", L"w", 1,
            L"Stream type \"TypeDetect\" not allowed for writing. File: %ls" },
        { "a directory for writing", std::nullopt, "", L"w", 4, L"Could not open file %ls." },
        { "reading another mark", std::string("\xFF\xFEh\0", 4), "f", L"r", 6,
            L"Specified stream type does not match BOM for %ls" },
        { "appending under another mark", "\xEF\xBB\xBFx", "f", L"a", 6,
            L"Specified stream type does not match BOM for %ls" },
        { "appending UTF-8 under a UTF-16 mark", std::string("\xFE\xFF\0x", 4), "f", L"a", 5,
            L"Specified stream type does not match BOM for %ls" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TemporaryDirectory dir;
        std::string path = dir.path() + "/" + row.name;
        if (row.before)
            writeFileBytes(path, *row.before);
        std::wstring name = widen(path);
        wchar_t expected[512];
        // The expected text substitutes the full path for %ls, the way the thrown messages name
        // the file.
        std::swprintf(expected, 512, row.text, name.c_str());
        // The descriptor count before and after shows that a failed open closes whatever it
        // opened.
        std::size_t descriptors = openDescriptors();
        std::wstring thrown = L"(nothing thrown)";
        try {
            // Only FileException is caught; any other exception escapes and fails the test.
            Util::File file(name.c_str(), row.mode, row.type);
        } catch (const Util::FileException& e) {
            thrown = e.what();
        }
        EXPECT_EQ(thrown, expected);
        EXPECT_EQ(openDescriptors(), descriptors);
        if (row.before) {
            // A failed open of an existing file leaves its bytes (so a refused "w" never truncated
            // it) and no lock behind.
            EXPECT_EQ(readFileBytes(path), *row.before);
            EXPECT_TRUE(exclusiveLockIsFree(path));
        } else if (*row.name != '\0') {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    }
}

TEST(File, FailedOperationsThrowTheirTexts)
{
    TemporaryDirectory dir;
    std::string path = dir.path() + "/f";
    writeFileBytes(path, "content");
    std::wstring name = widen(path);
    Util::File reader(name.c_str(), L"r", 4);
    // Whence 3 and a negative offset from the start both fail with the same text, and the position
    // stays at 0 afterwards.
    EXPECT_EQ(thrownText([&] { reader.Seek(0, 3); }), L"Seek failed for file: " + name + L".");
    EXPECT_EQ(thrownText([&] { reader.Seek(-1, 0); }), L"Seek failed for file: " + name + L".");
    EXPECT_EQ(reader.Tell(), 0);
    EXPECT_EQ(readRest(reader), "content");
    EXPECT_EQ(thrownText([&] { reader.BlockWrite("x", 1); }), L"Write failed for file: " + name + L".");
    // Writes to a file opened for reading fail, including with a negative length.
    EXPECT_EQ(thrownText([&] { reader.BlockWrite("x", -1); }), L"Write failed for file: " + name + L".");

    // A directory opens for reading; reading it fails.
    Util::File directory(dir.widePath().c_str(), L"r", 0);
    EXPECT_EQ(thrownText([&] { readRest(directory); }), L"Read failed for file: " + dir.widePath() + L".");
}

TEST(File, PositionsLengthAndTruncation)
{
    TemporaryDirectory dir;
    std::string path = dir.path() + "/f";
    Util::File file(widen(path).c_str(), L"w", 4);
    EXPECT_EQ(file.BlockWrite("0123456789", 10), 10);
    // Seek returns 1 on success, and GetLength reports the size without moving the position.
    EXPECT_EQ(file.Seek(4, 0), 1);
    EXPECT_EQ(file.Tell(), 4);
    EXPECT_EQ(file.GetLength(), 10);
    EXPECT_EQ(file.Tell(), 4);
    char two[2];
    EXPECT_EQ(file.BlockRead(two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "45");
    EXPECT_EQ(file.Seek(-2, 1), 1);
    // After reading "45" the position is 6; seeking back two leaves it at 4, so truncation keeps
    // "0123".
    EXPECT_EQ(file.Truncate(), 0);
    EXPECT_EQ(readFileBytes(path), "0123");
    // A write into a file opened by name goes to its end, whatever the position.
    EXPECT_EQ(file.Seek(0, 0), 1);
    file.BlockWrite("x", 1);
    EXPECT_EQ(readFileBytes(path), "0123x");
    EXPECT_EQ(file.Seek(-1, 2), 1);
    // Seek(-1, 2) counts from the end: five bytes minus one gives 4.
    EXPECT_EQ(file.Tell(), 4);
}

TEST(File, PipesCanNeitherSeekNorMeasure)
{
    TemporaryDirectory dir;
    std::string path = dir.path() + "/fifo";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::wstring name = widen(path);
    std::promise<void> done;
    // open for writing on a FIFO blocks until the test opens the read end, and the reader's open
    // blocks until this one, so both meet; the write end stays open until the checks finish and
    // done is set.
    std::thread writer([&] {
        int fd = open(path.c_str(), O_WRONLY);
        done.get_future().wait();
        close(fd);
    });
    {
        // TypeAscii keeps the open from reading for a mark, which would block until the writer
        // closes.
        Util::File file(name.c_str(), L"r", Util::TypeAscii);
        EXPECT_EQ(thrownText([&] { file.Tell(); }), L"Tell failed for file: " + name + L".");
        EXPECT_EQ(thrownText([&] { file.GetLength(); }), L"File::GetLength failed for file: " + name + L".");
        EXPECT_EQ(thrownText([&] { file.Truncate(); }), L"File::SetEOF failed for file: " + name + L".");
        EXPECT_EQ(thrownText([&] { file.Seek(0, 0); }), L"Seek failed for file: " + name + L".");
    }
    // The thread must be joined before the std::thread is destroyed, and it only closes after this
    // value is set.
    done.set_value();
    writer.join();
}

// The bytes that detection read from a pipe come back first, also when the writer
// hands them over one at a time.
TEST(File, DetectionOnAPipeLosesNoByte)
{
    struct Row {
        std::vector<std::string> pieces;
        CuLong typeFound;
        std::string read;
    };
    // The row without pieces has the writer close at once, so detection meets end of file and
    // falls back; the last row has two mark bytes followed by a non-mark byte, all of which must
    // come back.
    const Row rows[] = {
        { { "ab\n" }, 4, "ab\n" },
        { { "x" }, 4, "x" },
        { {}, 4, "" },
        { { "\xFF", std::string("\xFEh\0", 3) }, 7, std::string("h\0", 2) },
        { { "\xEF", "\xBB", "\xBF", "hi" }, 5, "hi" },
        { { "\xEF", "\xBB", "x", "yz" }, 4, "\xEF\xBBxyz" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.read);
        TemporaryDirectory dir;
        std::string path = dir.path() + "/fifo";
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        // The lambda takes row and path by reference; join below finishes the thread before either
        // changes.
        std::thread writer([&] {
            int fd = open(path.c_str(), O_WRONLY);
            for (const std::string& piece : row.pieces) {
                // The pause before each piece makes detection see the bytes arrive in separate
                // reads.
                std::this_thread::sleep_for(milliseconds(20));
                EXPECT_EQ(write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
            }
            close(fd);
        });
        {
            Util::File file(widen(path).c_str(), L"r", 0);
            EXPECT_EQ(file.type, row.typeFound);
            // The copy shares the descriptor and must also deliver the bytes detection already
            // took from the pipe.
            Util::File copy(file);
            EXPECT_EQ(readRest(copy), row.read);
        }
        writer.join();
    }
}

TEST(File, StandardStreamsAreAsciiAndStayOpen)
{
    struct Row {
        const wchar_t* name;
        int fd;
    };
    const Row rows[] = { { L"stdout", 1 }, { L"stderr", 2 } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fd);
        TemporaryDirectory dir;
        std::string capture = dir.path() + "/captured";
        // Flushes C stdio buffers so output written before the redirection does not land in the
        // capture file.
        std::fflush(nullptr);
        int saved = dup(row.fd);
        int target = open(capture.c_str(), O_WRONLY | O_CREAT, 0600);
        // The descriptor now points at the capture file; the extra descriptor from open is no
        // longer needed.
        ASSERT_EQ(dup2(target, row.fd), row.fd);
        close(target);
        for (int byName = 0; byName < 2; ++byName) {
            std::optional<Util::File> file;
            // By name, the requested mode and UTF-16 type are ignored: the stream is still
            // TypeAscii and not seekable, like the one made from the descriptor number.
            if (byName)
                file.emplace(row.name, L"w", Util::TypeUTF16BE);
            else
                file.emplace(static_cast<Util::File::StdFile>(row.fd));
            EXPECT_EQ(file->type, Util::TypeAscii);
            EXPECT_EQ(file->randomAccess, 0);
            // As TypeAscii, é is written as the single byte \xE9, which the capture shows twice.
            writeText(*file, L"\u00e9\n");
        }
        // Destroying the File must not close the standard descriptor.
        EXPECT_NE(fcntl(row.fd, F_GETFD), -1);
        dup2(saved, row.fd);
        close(saved);
        EXPECT_EQ(readFileBytes(capture), "\xE9\n\xE9\n");
    }
}

TEST(File, StandardInputIsReadAsItStands)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Written and the write end closed before redirection, so the three bytes sit in the pipe and
    // reading ends at end of file.
    ASSERT_EQ(write(ends[1], "\xFF\xFEx", 3), 3);
    close(ends[1]);
    int saved = dup(0);
    dup2(ends[0], 0);
    close(ends[0]);
    std::string read;
    {
        Util::File file(L"stdin", L"r", 0);
        // Type 0 on stdin does no detection: the mark bytes are returned as data.
        EXPECT_EQ(file.type, Util::TypeAscii);
        read = readRest(file);
    }
    EXPECT_NE(fcntl(0, F_GETFD), -1);
    dup2(saved, 0);
    close(saved);
    EXPECT_EQ(read, "\xFF\xFEx");
}

// Detection asked for by name reads standard input like a list file: by its mark, else
// UTF-8, and no byte is lost, from a pipe that cannot seek back or from a file read from
// where it stands rather than from its start.
TEST(File, StandardInputTakesItsTypeFromItsMarkWhenAskedTo)
{
    struct Row {
        std::string bytes;
        // From a file, reading starts at the given offset, so detection looks at bytes in the
        // middle of the file, not at its start.
        off_t from; // -1: through a pipe
        CuLong type;
        std::string read;
    };
    const Row rows[] = {
        { std::string("\xFF\xFEx\0", 4), -1, Util::TypeUTF16LE, std::string("x\0", 2) },
        { "\xFE\xFF", -1, Util::TypeUTF16BE, "" },
        { "\xEF\xBB\xBF\xC3\xA9", -1, Util::TypeUTF8BOM, "\xC3\xA9" },
        { "\xEF\xBB", -1, Util::TypeUTF8, "\xEF\xBB" },
        { "ab\n", -1, Util::TypeUTF8, "ab\n" },
        { "a", -1, Util::TypeUTF8, "a" },
        { "", -1, Util::TypeUTF8, "" },
        { "skip\xFE\xFFz", 4, Util::TypeUTF16BE, "z" },
        { "skipab", 4, Util::TypeUTF8, "ab" },
    };
    TemporaryDirectory dir;
    int saved = dup(0);
    for (const Row& row : rows) {
        // The label prints the row's bytes in escaped form for failure messages.
        std::string label = testing::PrintToString(row.bytes);
        int input;
        if (row.from < 0) {
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            ASSERT_EQ(
                write(ends[1], row.bytes.data(), row.bytes.size()), static_cast<ssize_t>(row.bytes.size()));
            close(ends[1]);
            input = ends[0];
        } else {
            std::string name = dir.path() + "/input";
            writeFileBytes(name, row.bytes);
            input = open(name.c_str(), O_RDONLY);
            ASSERT_EQ(lseek(input, row.from, SEEK_SET), row.from);
        }
        // dup2 closes whatever fd 0 held before, so each row replaces the previous input.
        dup2(input, 0);
        close(input);
        {
            Util::File file(L"stdin", L"r", Util::TypeDetect);
            // A mark alone, as in the second row, gives its type and nothing to read; without a
            // full mark the type is UTF-8 and every byte is returned.
            EXPECT_EQ(file.type, row.type) << label;
            EXPECT_EQ(readRest(file), row.read) << label;
        }
        EXPECT_NE(fcntl(0, F_GETFD), -1) << label;
    }
    dup2(saved, 0);
    close(saved);
}

TEST(File, OnlyTheExactNamesStandForTheStandardStreams)
{
    TemporaryDirectory dir;
    std::filesystem::path before = std::filesystem::current_path();
    // Relative names then land in the test directory; the old directory is restored before that
    // directory is removed.
    std::filesystem::current_path(dir.path());
    for (const wchar_t* name : { L"Stdout", L"STDERR", L"stdin " }) {
        // Names that differ from the standard ones by case or a trailing space open ordinary
        // files, seekable and written in full.
        Util::File file(name, L"w", Util::TypeUTF8);
        EXPECT_EQ(file.randomAccess, 1);
        writeText(file, L"x");
    }
    std::filesystem::current_path(before);
    for (const char* name : { "Stdout", "STDERR", "stdin " })
        EXPECT_EQ(readFileBytes(dir.path() + "/" + name), "x") << name;
}

TEST(File, CopiesShareTheDescriptorAndTheLastHolderClosesIt)
{
    TemporaryDirectory dir;
    std::string first = dir.path() + "/first";
    std::string second = dir.path() + "/second";
    // optional lets the original be destroyed in the middle of the test while the copy lives on.
    std::optional<Util::File> original(std::in_place, widen(first).c_str(), L"w", 4);
    {
        Util::File copy(*original);
        copy.BlockWrite("a", 1);
    }
    // The file holds a lock while its descriptor is open, so a lock that is not free shows the
    // descriptor survived the copy's end.
    EXPECT_FALSE(exclusiveLockIsFree(first));
    original->BlockWrite("b", 1);

    Util::File other(widen(second).c_str(), L"w", 4);
    EXPECT_FALSE(exclusiveLockIsFree(second));
    other = *original;
    // Assigning over the only holder of "second" closes it and releases its lock.
    EXPECT_TRUE(exclusiveLockIsFree(second));
    // Self-assignment must leave the shared descriptor open.
    other = other;
    other = *original;
    other.BlockWrite("c", 1);
    original.reset();
    // The last holder is now other, so the file stays open and later writes append after "abc".
    EXPECT_FALSE(exclusiveLockIsFree(first));
    other.BlockWrite("d", 1);
    EXPECT_EQ(readFileBytes(first), "abcd");
    other = Util::File(Util::File::StdErr);
    // Assigning a stderr File releases the last hold on "first", while descriptor 2 itself stays
    // open.
    EXPECT_TRUE(exclusiveLockIsFree(first));
    EXPECT_NE(fcntl(2, F_GETFD), -1);
}

TEST(File, FilesOpenedForWritingAreGroupWritable)
{
    for (const wchar_t* mode : { L"w", L"a" }) {
        TemporaryDirectory dir;
        std::string path = dir.path() + "/created";
        // A umask of 077 would remove the group and other bits; the expected 664 shows the mode is
        // set regardless of the umask.
        mode_t before = umask(077);
        {
            Util::File file(widen(path).c_str(), mode, 0);
        }
        // Restored before stat runs so no other step of the test runs under the narrow mask.
        umask(before);
        EXPECT_EQ(ProgramOutput({ "stat", "-c", "%a", path }), "664\n");
    }
}

// flock(1) stands for another program holding the file.
TEST(File, OpensWaitForConflictingLocksOfOtherProgramsAndEmptyNothingMeanwhile)
{
    struct Row {
        const char* held;
        const wchar_t* mode;
        bool waits;
        std::string after; // the file once the open went through and wrote "+"
    };
    // A shared lock held elsewhere blocks opens for writing or appending but not for reading; an
    // exclusive one blocks reading too.
    const Row rows[] = {
        { "-s", L"w", true, "+" },
        { "-s", L"a", true, "content+" },
        { "-s", L"r", false, "content" },
        { "-x", L"r", true, "content" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.held << " then " << static_cast<char>(*row.mode));
        TemporaryDirectory dir;
        std::string path = dir.path() + "/held";
        writeFileBytes(path, "content");
        std::optional<FlockHolder> holder(std::in_place, path, row.held);
        std::wstring name = widen(path);
        const wchar_t* mode = row.mode;
        // The task copies the name and keeps the mode pointer, which points at a string literal
        // that outlives the task.
        auto opened = std::async(std::launch::async, [name, mode] {
            Util::File file(name.c_str(), mode, 0);
            if (*mode != L'r')
                file.BlockWrite("+", 1);
            return file.type;
        });
        // An open that must not wait has the whole limit to finish while the lock is held.
        if (row.waits) {
            // Still pending after 400 ms is taken as waiting for the lock, and the file is not yet
            // emptied by "w".
            EXPECT_EQ(opened.wait_for(milliseconds(400)), std::future_status::timeout);
            EXPECT_EQ(readFileBytes(path), "content");
        } else {
            EXPECT_EQ(opened.wait_for(milliseconds(5000)), std::future_status::ready) << "waited";
        }
        // Releasing the lock must let the waiting open finish within the limit.
        holder.reset();
        ASSERT_EQ(opened.wait_for(milliseconds(5000)), std::future_status::ready);
        // Type 0 resolves to UTF-8 for every mode in these rows.
        EXPECT_EQ(opened.get(), Util::TypeUTF8);
        EXPECT_EQ(readFileBytes(path), row.after);
    }
}
