// Buffered files on real files: list files read line by line in every encoding and
// line end that python3 writes, and the open, flush and close around them.
#include "io/buffered_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exceptions.h"
#include "support/python_reference.h"
#include "support/streams.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"

namespace {

using fixture::exclusiveLockIsFree;
using fixture::readFileBytes;
using fixture::TemporaryDirectory;
using fixture::thrownText;
using fixture::writeFileBytes;

std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::vector<std::wstring> readLines(const std::wstring& name, CuLong bufferSize)
{
    Util::BufferedFile in(name.c_str(), L"r", 0, bufferSize);
    std::vector<std::wstring> lines;
    std::wstring line;
    while (in.ReadLine(line, nullptr) != 0)
        lines.push_back(line);
    return lines;
}

// The lines as python3 wrote them: code points as 32-bit little-endian units, each
// line ended by U+0000.
std::vector<std::wstring> decodeExpected(const std::string& units)
{
    std::vector<std::wstring> lines(1);
    for (std::size_t i = 0; i + 4 <= units.size(); i += 4) {
        auto byte
            = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(units[i + k])); };
        wchar_t c = static_cast<wchar_t>(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
        if (c == 0)
            lines.emplace_back();
        else
            lines.back().push_back(c);
    }
    lines.pop_back();
    return lines;
}

} // namespace

// Each list file is written by python3 in one encoding with one line end, with and
// without an end after its last line; the reader must give back python's lines.
TEST(BufferedFile, ReadsListFilesInEveryEncodingAndLineEndAsPythonWroteThem)
{
    TemporaryDirectory dir;
    std::string script = R"(
import itertools, os, struct, sys
lines = ['http://host/a?x=1', '', 'caf\u00e9 \u20ac \u65e5\u672c', 'x' * 3000, 'last']
lines += ['http://host/pixloc/%d' % i for i in range(700)]
encodings = {
    'utf8': lambda t: t.encode('utf-8'),
    'utf8bom': lambda t: t.encode('utf-8-sig'),
    'utf16le': lambda t: b'\xff\xfe' + t.encode('utf-16-le'),
    'utf16be': lambda t: b'\xfe\xff' + t.encode('utf-16-be'),
}
ends = {'lf': '\n', 'crlf': '\r\n', 'cr': '\r'}
for (enc, encode), (end, eol), final in itertools.product(encodings.items(), ends.items(), (True, False)):
    text = eol.join(lines) + (eol if final else '')
    with open(os.path.join(sys.argv[1], '%s-%s-%d' % (enc, end, final)), 'wb') as f:
        f.write(encode(text))
sys.stdout.buffer.write(b''.join(line.encode('utf-32-le') + b'\0\0\0\0' for line in lines))
)";
    writeFileBytes(dir.path() + "/make.py", script);
    std::string units = fixture::runPython("import sys, runpy\nsys.argv = ['make.py', '" + dir.path()
        + "']\nrunpy.run_path('" + dir.path() + "/make.py')\n");
    std::vector<std::wstring> expected = decodeExpected(units);
    ASSERT_EQ(expected.size(), 705u);
    for (const char* encoding : { "utf8", "utf8bom", "utf16le", "utf16be" }) {
        for (const char* end : { "lf", "crlf", "cr" }) {
            for (int final : { 1, 0 }) {
                std::string name = std::string(encoding) + "-" + end + "-" + std::to_string(final);
                // A buffer of 7 bytes splits marks, characters and CR LF pairs.
                for (CuLong size : { 0, 7 }) {
                    SCOPED_TRACE(name + " buffer " + std::to_string(size));
                    EXPECT_TRUE(readLines(widen(dir.path() + "/" + name), size) == expected);
                }
            }
        }
    }
}

TEST(BufferedFile, AMissingListFileThrowsAFileException)
{
    TemporaryDirectory dir;
    std::wstring name = dir.widePath() + L"/list.txt";
    std::wstring thrown = L"(nothing thrown)";
    try {
        Util::BufferedFile in(name.c_str(), L"r", 0, 0);
    } catch (const Util::FileException& e) {
        thrown = e.what();
    }
    EXPECT_EQ(thrown, L"Could not open file " + name + L".");
}

TEST(BufferedFile, LeavingTheScopeFlushesAndReleasesTheLock)
{
    TemporaryDirectory dir;
    std::string path = dir.path() + "/out";
    {
        Util::BufferedFile out(widen(path).c_str(), L"w", Util::TypeUTF16LE, 0);
        out.Write(L"A\n");
        EXPECT_EQ(readFileBytes(path), "");
        EXPECT_FALSE(exclusiveLockIsFree(path));
    }
    EXPECT_EQ(readFileBytes(path),
        std::string("\xFF\xFE"
                    "A\0\n\0",
            6));
    EXPECT_TRUE(exclusiveLockIsFree(path));
}

TEST(BufferedFile, AFailedFlushThrowsButNotFromTheDestructor)
{
    TemporaryDirectory dir;
    std::string path = dir.path() + "/in";
    writeFileBytes(path, "content");
    std::wstring name = widen(path);
    EXPECT_NO_THROW({
        Util::BufferedFile in(name.c_str(), L"r", 0, 0);
        in.Write(L"x");
    });
    Util::BufferedFile in(name.c_str(), L"r", 0, 0);
    in.Write(L"x");
    EXPECT_EQ(thrownText([&] { in.Flush(); }), L"Write failed for file: " + name + L".");
    EXPECT_EQ(readFileBytes(path), "content");
    EXPECT_FALSE(exclusiveLockIsFree(path));
}

// The buffer is set up before the file is opened: a bad size leaves the file alone.
TEST(BufferedFile, ABadBufferSizeIsRefusedBeforeTheFileIsOpened)
{
    TemporaryDirectory dir;
    std::string path = dir.path() + "/kept";
    writeFileBytes(path, "content");
    EXPECT_EQ(thrownText([&] { Util::BufferedFile out(widen(path).c_str(), L"w", 4, -1); }),
        L"StreamBuffer: Illegal buffer size -1.");
    EXPECT_EQ(readFileBytes(path), "content");
    EXPECT_TRUE(exclusiveLockIsFree(path));
}
