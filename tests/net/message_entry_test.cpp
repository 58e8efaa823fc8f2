// Message values: their kinds and ownership, raw blocks and received files read from a
// buffer, and the persisted form checked against python3's packing.
#include "net/message_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>

#include "core/exceptions.h"
#include "core/memory.h"
#include "core/owned_buffer.h"
#include "io/stream_buffer.h"
#include "support/address_sanitizer.h"
#include "support/hex_bytes.h"
#include "support/messages.h"
#include "support/python_reference.h"
#include "support/streams.h"
#include "support/temporary_directory.h"

namespace {

using fixture::FileLikeStream;
using fixture::rawBytes;
using fixture::TemporaryDirectory;
using fixture::thrown;

// Gives an entry's block as a string, or the empty string when GetBlock returns null. The length
// starts at -7 and is read only when the bytes are not null, so a getter that leaves it unset on
// null still gives the empty string.
std::string blockOf(const Util::MessageEntry& entry)
{
    CuLong length = -7;
    const unsigned char* bytes = entry.GetBlock(length);
    return bytes == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(bytes), length);
}

// Reads a file whole, in binary, into a string; a file that cannot be opened gives the empty
// string, since the iterator then starts at its end.
std::string fileContents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The exact bytes Store writes for an entry, gathered in memory; the Flush must come before
// sink.bytes is read, or bytes still in the buffer would be missing.
std::string stored(const Util::MessageEntry& entry)
{
    FileLikeStream sink(Util::TypeUTF8);
    Util::StreamBuffer out(sink, 0);
    entry.Store(out);
    out.Flush();
    return sink.bytes;
}

// A stream whose reads fail as a socket's do, and that notes the largest read asked of it.
class FailingStream : public FileLikeStream {
public:
    using FileLikeStream::FileLikeStream;
    // Once every byte has been given, a further read throws a SocketException with code 104, as a
    // socket read does, where the base stream would report its end.
    CuLong BlockRead(void* block, CuLong n) override
    {
        if (position >= static_cast<CuLong>(bytes.size()))
            throw Util::SocketException(L"Error reading from socket: %d", 104);
        return FileLikeStream::BlockRead(block, n);
    }
};

// Notes the largest count any single BlockRead was asked for, so a test can bound how much a block
// asks of the stream at once.
class LargestReadStream : public FileLikeStream {
public:
    using FileLikeStream::FileLikeStream;
    CuLong BlockRead(void* block, CuLong n) override
    {
        largest = std::max(largest, n);
        return FileLikeStream::BlockRead(block, n);
    }
    CuLong largest = 0;
};

} // namespace

// Size counts the wide form in bytes, terminating zero included, at 4 bytes a wide character:
// "abc" is 4 × 4 = 16, "/tmp/x" is 7 × 4 = 28.
TEST(MessageEntry, EachKindAnswersForItselfOnly)
{
    Util::MessageEntry text(L"abc", false);
    EXPECT_TRUE(text.IsString());
    EXPECT_FALSE(text.IsFile());
    EXPECT_EQ(text.GetSize(), 16);
    EXPECT_STREQ(text.GetString(), L"abc");
    EXPECT_EQ(text.GetFilePath(), nullptr);
    CuLong length = -7;
    // A text has no block: both getters give null, and ReleaseBlock leaves the length as it found
    // it.
    EXPECT_EQ(text.GetBlock(length), nullptr);
    EXPECT_EQ(text.ReleaseBlock(length), nullptr);
    EXPECT_EQ(length, -7);

    Util::MessageEntry file(L"/tmp/x", true);
    EXPECT_TRUE(file.IsFile());
    EXPECT_FALSE(file.IsString());
    EXPECT_EQ(file.GetSize(), 28);
    EXPECT_STREQ(file.GetFilePath(), L"/tmp/x");
    EXPECT_EQ(file.GetString(), nullptr);
    // A file entry's block is its path's own wide characters, 28 bytes of them.
    EXPECT_EQ(file.GetBlock(length), reinterpret_cast<const unsigned char*>(file.GetFilePath()));
    EXPECT_EQ(length, 28);

    const char bytes[] = { 'a', 0, 'b' };
    Util::MessageEntry block(bytes, 3);
    EXPECT_FALSE(block.IsString() || block.IsFile());
    EXPECT_EQ(blockOf(block), std::string(bytes, 3));
    EXPECT_EQ(block.GetString(), nullptr);

    // An empty block differs in its getters: GetBlock sets the length to 0, while ReleaseBlock
    // leaves it at -7.
    Util::MessageEntry empty(bytes, 0);
    EXPECT_EQ(empty.GetBlock(length), nullptr);
    EXPECT_EQ(length, 0);
    length = -7;
    EXPECT_EQ(empty.ReleaseBlock(length), nullptr);
    EXPECT_EQ(length, -7);
    EXPECT_EQ(Util::MessageEntry().GetSize(), 0);
}

// After the release the entry is an empty block, so GetBlock sets 0 and a second ReleaseBlock
// gives null with the length untouched.
TEST(MessageEntry, ReleaseBlockHandsTheBytesOverOnce)
{
    Util::MessageEntry block("xyz", 3);
    CuLong length = 0;
    unsigned char* bytes = block.ReleaseBlock(length);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), length), "xyz");
    CuFree(bytes);
    EXPECT_EQ(block.GetSize(), 0);
    EXPECT_EQ(block.GetBlock(length), nullptr);
    EXPECT_EQ(length, 0);
    length = -7;
    EXPECT_EQ(block.ReleaseBlock(length), nullptr);
    EXPECT_EQ(length, -7);
}

// Whichever form the text has, the UTF-8 goes out and the entry is the empty text in
// every getter, its copies and its size.
TEST(MessageEntry, ReleaseStringUtf8LeavesTheEmptyText)
{
    // The same text two ways: five UTF-8 bytes for four wide characters, and the wide text itself.
    Util::MessageEntry received(std::string_view("caf\xC3\xA9"), 4);
    Util::MessageEntry given(L"caf\u00E9", false);
    for (Util::MessageEntry* text : { &received, &given }) {
        std::size_t length = 0;
        Util::CuOwned<char> bytes = text->ReleaseStringUTF8(length);
        ASSERT_NE(bytes, nullptr);
        // The length excludes the terminating zero, so length + 1 = 6 compares the five bytes and
        // the zero.
        EXPECT_EQ(std::string(bytes.get(), length + 1), std::string("caf\xC3\xA9", 6));
        Util::MessageEntry copy(*text);
        for (const Util::MessageEntry* left : { text, &copy }) {
            EXPECT_TRUE(left->IsString());
            // 4 is the empty wide text's size: its terminating zero alone.
            EXPECT_EQ(left->GetSize(), 4);
            EXPECT_STREQ(left->GetString(), L"");
            EXPECT_STREQ(left->GetStringUTF8(&length), "");
            EXPECT_EQ(length, 0u);
        }
    }
    // A block has no UTF-8 to give: null, with the length left at 7.
    Util::MessageEntry block("xyz", 3);
    std::size_t length = 7;
    EXPECT_EQ(block.ReleaseStringUTF8(length), nullptr);
    EXPECT_EQ(length, 7u);
}

// Under the sanitizers a buffer freed twice, or never, fails the run.
TEST(MessageEntry, CopiesOwnTheirBytesWhateverTheSourceHeld)
{
    // With false the entry adopts the CuMalloc buffer and frees it itself, so GetBlock gives that
    // very pointer.
    void* adopted = CuMalloc(4);
    std::memcpy(adopted, "data", 4);
    Util::MessageEntry original(adopted, 4, false);
    CuLong length = 0;
    EXPECT_EQ(original.GetBlock(length), adopted);

    Util::MessageEntry copy(original);
    EXPECT_NE(copy.GetBlock(length), adopted);
    EXPECT_EQ(blockOf(copy), "data");

    Util::MessageEntry assigned(L"old text", false);
    assigned = original;
    EXPECT_FALSE(assigned.IsString());
    EXPECT_EQ(blockOf(assigned), "data");
    // Assigning an entry to itself keeps its block.
    assigned = *&assigned;
    EXPECT_EQ(blockOf(assigned), "data");

    Util::MessageEntry text(L"t", false);
    assigned = text;
    EXPECT_STREQ(assigned.GetString(), L"t");

    // A stack array can be given only where the entry keeps none of it: with a zero length, or
    // with true so its bytes are copied into a buffer of the entry's own.
    char kept[] = "kept";
    Util::MessageEntry notAdopted(kept, 0, false); // a length below 1 keeps nothing
    EXPECT_EQ(notAdopted.GetSize(), 0);
    Util::MessageEntry copied(kept, 4, true);
    EXPECT_NE(copied.GetBlock(length), reinterpret_cast<unsigned char*>(kept));
}

// A text holds a wide form, a UTF-8 form or both, the missing one made when asked for;
// the UTF-8 of a wide text has U+FFFD for a character above U+FFFF, while UTF-8 given
// with a four-byte form widens to that character. A copy and an assignment hold the
// source's text exactly, whichever forms the source had made.
TEST(MessageEntry, CopiesHoldExactlyTheTextOfTheirSource)
{
    // askWide and askUTF8 make that form in the source before it is copied, so each row tests a
    // copy of a source holding one form or both.
    struct Row {
        const char* label;
        // The UTF-8 given, or NULL for the wide text itself.
        const char* utf8;
        const wchar_t* text;
        // What the copy gives back of each form.
        const char* utf8Back;
        bool askWide;
        bool askUTF8;
    };
    const wchar_t* const kWide = L"a\U0001F600b";
    const char* const kReceived = "a\xE2\x82\xAC\xEF\xBF\xBD";
    const char* const kFourBytes = "\xF0\x9F\x98\x80";
    // The "b" is split off because a hex escape would otherwise swallow the following b as one
    // more digit.
    const Row kRows[] = {
        { "wide", nullptr, kWide,
            "a\xEF\xBF\xBD"
            "b",
            false, false },
        { "wide after its UTF-8", nullptr, kWide,
            "a\xEF\xBF\xBD"
            "b",
            false, true },
        { "received", kReceived, L"a\u20AC\uFFFD", kReceived, false, false },
        { "received after its wide form", kReceived, L"a\u20AC\uFFFD", kReceived, true, false },
        { "four-byte UTF-8", kFourBytes, L"\U0001F600", kFourBytes, false, false },
        { "four-byte UTF-8 after its wide form", kFourBytes, L"\U0001F600", kFourBytes, true, false },
        { "four-byte UTF-8 after both forms", kFourBytes, L"\U0001F600", kFourBytes, true, true },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.label);
        // An entry from UTF-8 is also given its count of wide characters: 1 for the four-byte row,
        // 3 for the received one.
        auto make = [&] {
            return row.utf8 == nullptr
                ? Util::MessageEntry(row.text, false)
                : Util::MessageEntry(std::string_view(row.utf8), std::wstring_view(row.text).size());
        };
        // Storing makes the wide form: the bytes come from an entry of their own.
        const std::string bytes = stored(make());
        // A second entry, so that only the asks below decide which forms the copied source holds.
        Util::MessageEntry source = make();
        if (row.askWide)
            source.GetString();
        if (row.askUTF8)
            source.GetStringUTF8();
        Util::MessageEntry copy(source);
        Util::MessageEntry assigned(L"old", false);
        assigned = source;
        for (const Util::MessageEntry* entry : { &copy, &assigned }) {
            EXPECT_EQ(std::wstring(entry->GetString()), row.text);
            EXPECT_EQ(entry->GetSize(), source.GetSize());
            EXPECT_EQ(stored(*entry), bytes);
            EXPECT_EQ(fixture::toHex(entry->GetStringUTF8()), fixture::toHex(row.utf8Back));
        }
        // Copying leaves the source's own UTF-8 as it was.
        EXPECT_EQ(fixture::toHex(source.GetStringUTF8()), fixture::toHex(row.utf8Back));
    }
}

TEST(MessageEntry, BlocksAreReadWholeAndNothingBeyondThem)
{
    // The sizes straddle 16384, the buffer's size, and 65536, the largest read allowed; 7 bytes
    // per read forces many short reads.
    for (CuLong size : { 0, 1, 16384, 65537, 200000, (5 << 20) + 3 }) {
        for (CuLong perRead : { INT32_MAX, 7 }) {
            SCOPED_TRACE(testing::Message() << size << " bytes, " << perRead << " per read");
            std::string data = rawBytes(size);
            LargestReadStream source(Util::TypeUTF8, "head\n" + data + "next\n");
            source.maxPerRead = perRead;
            Util::StreamBuffer in(source, 16384);
            std::wstring line;
            // The head line is taken first, so the block begins partway through bytes already
            // buffered.
            ASSERT_EQ(in.ReadLine(line, nullptr), 1);
            Util::MessageEntry block(&in, size);
            EXPECT_EQ(block.GetSize(), size);
            EXPECT_TRUE(blockOf(block) == data);
            // The line after the block reads whole: the block took exactly its size and nothing
            // beyond.
            EXPECT_EQ(in.ReadLine(line, nullptr), 1);
            EXPECT_EQ(line, L"next");
            // However large the block, no single read asked the stream for more than 65536 bytes.
            EXPECT_LE(source.largest, 65536);
            // Taken out, the bytes are the caller's to free with CuFree, whatever held them.
            CuLong length = 0;
            Util::CuOwned<unsigned char> taken(block.ReleaseBlock(length));
            EXPECT_TRUE(std::string(reinterpret_cast<const char*>(taken.get()), length) == data);
        }
    }
}

TEST(MessageEntry, ABlockThatEndsEarlyFailsWithTheCountReceived)
{
    // Only 3 of the 10 claimed bytes exist, so the failure gives 3 as the count received.
    FileLikeStream source(Util::TypeUTF8, "abc");
    Util::StreamBuffer in(source, 0);
    fixture::Thrown failure = thrown([&] { Util::MessageEntry block(&in, 10); });
    EXPECT_EQ(failure.kind, "BaseException");
    EXPECT_EQ(failure.text, L"Message read failed at byte 3 of 10.");
    // A negative length reads nothing and throws nothing.
    Util::StreamBuffer empty(source, 0);
    EXPECT_EQ(thrown([&] { Util::MessageEntry block(&empty, -5); }).kind, "nothing");
}

TEST(MessageEntry, AStreamFailureInsideABlockLeavesAsABaseException)
{
    // Here the read after "abc" throws rather than ending, so the failure comes from the stream
    // and keeps the stream's text.
    FailingStream source(Util::TypeUTF8, "abc");
    Util::StreamBuffer in(source, 0);
    fixture::Thrown failure = thrown([&] { Util::MessageEntry block(&in, 10); });
    EXPECT_EQ(failure.kind, "BaseException");
    EXPECT_EQ(failure.text, L"Error reading from socket: 104");
}

namespace {

// Runs work in a child's address space limited to what it maps now and room more: the
// exit status is 0 when work gives true, 1 when false, 2 when the limit is refused.
template <class Work> void expectUnderAddressSpaceLimit(rlim_t room, Work work)
{
    // Runs inside the child that EXPECT_EXIT makes, so the limit binds that child alone.
    auto limited = [&] {
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        // The first field of /proc/self/statm is the whole address space in pages.
        statm >> pages;
        // Soft and hard limits alike are what is mapped now plus room: 50000 pages of 4096 bytes
        // and 256 MiB of room give 204800000 + 268435456 = 473235456 bytes.
        rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
        rlimit bound { limit, limit };
        if (setrlimit(RLIMIT_AS, &bound) != 0)
            return 2;
        return work() ? 0 : 1;
    };
    // The empty pattern accepts any output; only exit status 0 passes.
    EXPECT_EXIT(std::exit(limited()), testing::ExitedWithCode(0), "");
}

} // namespace

// The claimed length allocates nothing up front: a child process whose address space
// has room for far less than 2 GiB still reads the claim to its failure.
TEST(MessageEntry, AClaimedLengthCostsOnlyTheBytesThatArrive)
{
    if (fixture::kUnderAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
    // 256 MiB of room is far below the 2147483647 claimed, so reserving the claim up front could
    // not fit and the exact failure text would not be reached.
    expectUnderAddressSpaceLimit(rlim_t(256) << 20, [] {
        FileLikeStream source(Util::TypeUTF8, "0123456789");
        Util::StreamBuffer in(source, 0);
        std::wstring text = thrown([&] { Util::MessageEntry block(&in, INT32_MAX); }).text;
        return text == L"Message read failed at byte 10 of 2147483647.";
    });
}

// A large block grows by moving its pages, never by a copy beside the bytes it holds: a
// child with room for the block and 2 MiB more still receives it whole.
TEST(MessageEntry, ALargeBlockGrowsWithoutACopyBesideItself)
{
    if (fixture::kUnderAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
    // 20 MiB and 12345 bytes, a size on no page boundary.
    const CuLong kSize = (20 << 20) + 12345;
    // The source is filled before the child limits itself, so its copy of the bytes is among the
    // pages counted at the start and the 2 MiB of room is over the block alone.
    FileLikeStream source(Util::TypeUTF8, rawBytes(kSize));
    // A grow that copied into a fresh buffer beside the old one would need about twice the block
    // and fail to fit.
    expectUnderAddressSpaceLimit(rlim_t(kSize) + (2 << 20), [&] {
        Util::StreamBuffer in(source, 0);
        Util::MessageEntry block(&in, kSize);
        CuLong length = 0;
        const unsigned char* bytes = block.GetBlock(length);
        return length == kSize && std::memcmp(bytes, source.bytes.data(), source.bytes.size()) == 0;
    });
}

TEST(MessageEntry, AReceivedFileIsWrittenUnderDirectoriesItCreates)
{
    TemporaryDirectory dir;
    std::string data = rawBytes(150000);
    FileLikeStream source(Util::TypeUTF8, data + "next\n");
    // 5000 bytes per read makes the file's 150000 bytes arrive in 30 reads.
    source.maxPerRead = 5000;
    Util::StreamBuffer in(source, 0);
    std::wstring path = dir.widePath() + L"/new/sub/file.bin";
    Util::MessageEntry file(&in, static_cast<CuLong>(data.size()), path.c_str());
    EXPECT_TRUE(file.IsFile());
    EXPECT_STREQ(file.GetFilePath(), path.c_str());
    // A file entry's size is its path's wide characters, zero included, at 4 bytes each.
    EXPECT_EQ(file.GetSize(), static_cast<CuLong>(4 * (path.size() + 1)));
    EXPECT_TRUE(fileContents(dir.path() + "/new/sub/file.bin") == data);
    std::wstring line;
    // The line after the file's bytes is still there: the file took exactly its length.
    EXPECT_EQ(in.ReadLine(line, nullptr), 1);
    EXPECT_EQ(line, L"next");

    // An existing file is emptied first; no bytes leave an empty file and an empty entry.
    Util::MessageEntry empty(&in, 0, path.c_str());
    // With zero bytes the entry keeps neither text nor path, yet the file already on disk is
    // truncated to zero length.
    EXPECT_FALSE(empty.IsString());
    EXPECT_EQ(empty.GetSize(), 0);
    EXPECT_EQ(empty.GetFilePath(), nullptr);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() + "/new/sub/file.bin"));
    EXPECT_EQ(std::filesystem::file_size(dir.path() + "/new/sub/file.bin"), 0u);
}

// A peer's name reaches the system as its UTF-8 bytes: U+0100 (low byte 0) does not cut
// the name short, nor does U+012F (low byte '/') make a directory.
TEST(MessageEntry, AReceivedFileGetsTheUtf8BytesOfItsName)
{
    TemporaryDirectory dir;
    FileLikeStream source(Util::TypeUTF8, "data");
    Util::StreamBuffer in(source, 0);
    // U+00E9, U+0100 and U+012F become the two-byte UTF-8 sequences C3 A9, C4 80 and C4 AF checked
    // on disk below.
    std::wstring path = dir.widePath() + L"/caf\u00E9/list\u0100\u012Fx";
    Util::MessageEntry file(&in, 4, path.c_str());
    EXPECT_EQ(fileContents(dir.path() + "/caf\xC3\xA9/list\xC4\x80\xC4\xAFx"), "data");
    // Exactly one entry in the directory: the name stayed whole and made no subdirectory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() + "/caf\xC3\xA9"), {}), 1);
}

TEST(MessageEntry, AReceivedFileThatCannotBeMadeOrWrittenFails)
{
    TemporaryDirectory dir;
    // A plain file that later rows try to use as a directory.
    std::ofstream(dir.path() + "/plain") << "x";
    struct Row {
        const char* name;
        std::wstring path;
        std::string data; // what the stream holds
        CuLong length;
        std::wstring text;
    };
    // Where directories cannot be made, the failure carries the text of a PipeException made from
    // -1; where nothing is thrown, text and kind are both empty.
    const Row kRows[] = {
        { "directories cannot be made", dir.widePath() + L"/plain/sub/f", "abc", 3,
            Util::PipeException(-1).what() },
        { "the path is a directory", dir.widePath(), "abc", 3, L"Could not create file: " + dir.widePath() },
        { "the stream ends early", dir.widePath() + L"/short", "abc", 10,
            L"Message read failed at byte 3 of 10." },
        // /dev/full takes the open and refuses every write: a short file fails at its
        // close, a long one at its first write.
        { "a full disk at the close", L"/dev/full", "abc", 3, L"Could not write file: /dev/full" },
        { "a full disk at a write", L"/dev/full", rawBytes(100000), 100000,
            L"Could not write file: /dev/full" },
        { "a full disk, nothing to write", L"/dev/full", "", 0, L"" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        FileLikeStream source(Util::TypeUTF8, row.data);
        Util::StreamBuffer in(source, 0);
        fixture::Thrown failure = thrown([&] { Util::MessageEntry file(&in, row.length, row.path.c_str()); });
        // An empty text means nothing was thrown: a zero-length file on /dev/full has nothing to
        // write and nothing to refuse.
        EXPECT_EQ(failure.kind, row.text.empty() ? "nothing" : "BaseException");
        EXPECT_EQ(failure.text, row.text);
    }
    // The failed row made no directory under the plain file.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/plain/sub"));
    EXPECT_EQ(fileContents(dir.path() + "/short"), "abc"); // what arrived stays on disk
}

TEST(MessageEntry, StoredFormMatchesPythonsPacking)
{
    // The packing: a big-endian float 1.0 as marker, then three big-endian 32-bit integers for
    // is-string, is-file and the payload's length, then the payload; texts and paths go as
    // UTF-32BE with their zero.
    std::string expected = fixture::runPython(R"(
import struct, sys
def form(is_string, is_file, payload):
    return struct.pack('>f', 1.0) + struct.pack('>iii', is_string, is_file, len(payload)) + payload
out = b''.join([
    form(1, 0, 'abc\0'.encode('utf-32-be')),
    form(1, 0, '\u00e9\u20ac\U0001F600\0'.encode('utf-32-be')),
    form(0, 1, '/tmp/f\0'.encode('utf-32-be')),
    form(0, 0, bytes([0, 255, 10, 13])),
    form(0, 0, b''),
])
sys.stdout.write(out.hex())
)");
    std::string written = stored(Util::MessageEntry(L"abc", false))
        + stored(Util::MessageEntry(L"\u00e9\u20ac\U0001F600", false))
        + stored(Util::MessageEntry(L"/tmp/f", true)) + stored(Util::MessageEntry("\x00\xff\n\r", 4))
        + stored(Util::MessageEntry());
    EXPECT_EQ(fixture::toHex(written), expected);
    // "abc" spelled out: marker, 1, 0, a length of 16, then four words for a, b, c and the zero.
    EXPECT_EQ(fixture::toHex(stored(Util::MessageEntry(L"abc", false))),
        "3f800000"
        "00000001"
        "00000000"
        "00000010"
        "00000061"
        "00000062"
        "00000063"
        "00000000");
}

TEST(MessageEntry, RestoreGivesBackWhatStoreWrote)
{
    const Util::MessageEntry kEntries[] = {
        Util::MessageEntry(L"abc", false),
        Util::MessageEntry(L"", false),
        Util::MessageEntry(L"/a/path", true),
        Util::MessageEntry(rawBytes(70000).data(), 70000),
        Util::MessageEntry(),
    };
    for (const Util::MessageEntry& entry : kEntries) {
        // Sizes tell the rows apart: 16, 4, 32, 70000 and 0.
        SCOPED_TRACE(entry.GetSize());
        // One byte per read: every field is read whole across reads.
        FileLikeStream source = fixture::oneBytePerRead(Util::TypeUTF8, stored(entry) + "tail");
        Util::StreamBuffer in(source, 0);
        // Restored over a text, so each row checks that Restore replaces the kind as well as the
        // value.
        Util::MessageEntry restored(L"old", false);
        restored.Restore(in);
        EXPECT_EQ(restored.IsString(), entry.IsString());
        EXPECT_EQ(restored.IsFile(), entry.IsFile());
        EXPECT_EQ(restored.GetSize(), entry.GetSize());
        if (entry.IsString())
            EXPECT_STREQ(restored.GetString(), entry.GetString());
        else
            EXPECT_TRUE(blockOf(restored) == blockOf(entry));
        char tail[4];
        // The four bytes past the stored form are still there: Restore read no further than its
        // form.
        EXPECT_EQ(in.Read(tail, 4), 1);
        EXPECT_EQ(tail[0], 't');
    }
}

TEST(MessageEntry, RestoreRefusesForeignShortAndImpossibleFormsAndKeepsItsValue)
{
    const std::string marker("\x3f\x80\x00\x00", 4);
    // A 32-bit big-endian word, as the stored form writes its integers.
    auto word = [](std::uint32_t v) {
        return std::string { static_cast<char>(v >> 24), static_cast<char>(v >> 16),
            static_cast<char>(v >> 8), static_cast<char>(v) };
    };
    const std::wstring kUnrecognized = L"MessageEntry::Restore - Unrecognized persistence file";
    const std::wstring kShort = L"MessageEntry::Restore - Persistence file ends early";
    const std::wstring kImpossible = L"MessageEntry::Restore - Impossible flags or size in persistence file";
    struct Row {
        const char* name;
        std::string bytes;
        std::wstring text;
    };
    // Too few bytes, or a marker other than 1.0, is unrecognized; a form cut short after its
    // marker is short, and the 2 GiB claim with 3 bytes behind it counts as short too; 0xFFFFFFFF
    // is -1 as a signed size, a text of 6 bytes is no whole number of 4-byte characters, and a
    // text or path must end in a zero word.
    const Row kRows[] = {
        { "another marker", std::string("\x3f\x80\x00\x01", 4) + word(0) + word(0) + word(0), kUnrecognized },
        { "nothing at all", "", kUnrecognized },
        { "half a marker", marker.substr(0, 2), kUnrecognized },
        { "ends in the flags", marker + word(1) + "\x00\x00", kShort },
        { "ends in the size", marker + word(0) + word(0) + "\x00", kShort },
        { "ends in the bytes", marker + word(0) + word(0) + word(10) + "abc", kShort },
        { "claims 2 GiB", marker + word(0) + word(0) + word(0x7FFFFFFF) + "abc", kShort },
        { "negative size", marker + word(0) + word(0) + word(0xFFFFFFFF), kImpossible },
        { "flag 2", marker + word(2) + word(0) + word(0), kImpossible },
        { "text and file at once", marker + word(1) + word(1) + word(4) + word(0), kImpossible },
        { "text of 6 bytes", marker + word(1) + word(0) + word(6) + "\0\0\0a\0\0", kImpossible },
        { "text of no bytes", marker + word(1) + word(0) + word(0), kImpossible },
        { "text without its zero", marker + word(1) + word(0) + word(4) + word('a'), kImpossible },
        { "path without its zero", marker + word(0) + word(1) + word(8) + word('a') + word('b'),
            kImpossible },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        FileLikeStream source(Util::TypeUTF8, row.bytes);
        Util::StreamBuffer in(source, 0);
        Util::MessageEntry entry(L"keep", false);
        fixture::Thrown failure = thrown([&] { entry.Restore(in); });
        EXPECT_EQ(failure.kind, "BaseException");
        EXPECT_EQ(failure.text, row.text);
        // Every refusal leaves the entry's old value.
        EXPECT_STREQ(entry.GetString(), L"keep");
    }
}

// A text kept as UTF-8 is the same value as the wide text it decodes to: the same size,
// wide form, persisted bytes and copies; a wide text gives the UTF-8 the wire carries.
TEST(MessageEntry, ATextHeldAsUTF8IsTheValueOfItsWideForm)
{
    struct Row {
        std::string utf8;
        std::wstring wide;
    };
    const Row kRows[] = {
        { "", L"" },
        { "abc", L"abc" },
        { "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", L"\u00E9t\u00E9 \u20AC" },
        { std::string(70000, 'x') + "\xE2\x82\xAC", std::wstring(70000, L'x') + L"\u20AC" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.utf8.substr(0, 20));
        Util::MessageEntry wide(row.wide.c_str(), false);
        // A text from UTF-8 bytes is given its count of wide characters too; the adopted form
        // below takes a CuMalloc buffer that includes the terminating zero.
        Util::MessageEntry copied(std::string_view(row.utf8), row.wide.size());
        Util::CuOwned<char> block(static_cast<char*>(CuMalloc(row.utf8.size() + 1)));
        std::memcpy(block.get(), row.utf8.c_str(), row.utf8.size() + 1);
        // Takes over the buffer, whose length is given without the zero, and the wide count.
        Util::MessageEntry adopted(std::move(block), row.utf8.size(), row.wide.size());
        for (const Util::MessageEntry* entry : { &copied, &adopted }) {
            EXPECT_TRUE(entry->IsString());
            EXPECT_EQ(entry->GetSize(), wide.GetSize());
            EXPECT_EQ(stored(*entry), stored(wide));
            Util::MessageEntry copy(*entry);
            EXPECT_EQ(std::wstring(copy.GetString()), row.wide);
            EXPECT_EQ(std::wstring(entry->GetString()), row.wide);
            std::size_t length = 0;
            // The UTF-8 comes back as it was given, its length excluding the zero.
            EXPECT_EQ(std::string(entry->GetStringUTF8(&length)), row.utf8);
            EXPECT_EQ(length, row.utf8.size());
        }
        EXPECT_EQ(std::string(wide.GetStringUTF8()), row.utf8);
    }
    Util::MessageEntry beyond(L"a\U0001F600", false);
    // A character above U+FFFF in a wide text gives U+FFFD in UTF-8, three bytes.
    EXPECT_STREQ(beyond.GetStringUTF8(), "a\xEF\xBF\xBD");
    CuLong length = 7;
    Util::MessageEntry block("xy", 2);
    EXPECT_EQ(block.GetStringUTF8(), nullptr);
    // A text's GetBlock gives null and leaves the length at 7, where an empty block would set 0.
    EXPECT_EQ(Util::MessageEntry(std::string_view("ab"), 2).GetBlock(length), nullptr);
    EXPECT_EQ(length, 7);
}
