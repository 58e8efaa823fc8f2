// The paged file reader over real files in a temporary folder: every byte compared with
// the file walking forward and back across pages, the page buffers it allocates, and
// the files it must not open or read past.
#include "io/paged_file_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/random_bytes.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"

namespace {

using fixture::randomBytes;
using fixture::TemporaryDirectory;
using fixture::writeFileBytes;

std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A file of the given bytes, open in a reader.
struct OpenFile {
    explicit OpenFile(const std::string& bytes)
        : path(temporary.path() + "/file")
    {
        writeFileBytes(path, bytes);
        reader.open(widen(path).c_str());
    }

    TemporaryDirectory temporary;
    std::string path;
    fwalk::mapfile reader;
};

} // namespace

TEST(PagedFileReader, WalksEveryByteForwardAndBack)
{
    for (std::size_t size : { 0u, 4096u, 5000u, 3u * 4096u + 1u }) {
        const std::string bytes = randomBytes(size);
        OpenFile file(bytes);
        fwalk::mapfile& reader = file.reader;
        EXPECT_EQ(reader.begin() + static_cast<CuLong>(size), reader.end()) << size;

        std::string forward;
        std::size_t mostBuffers = 0;
        for (fwalk::mapfile_iterator it = reader.begin(); it != reader.end(); ++it) {
            forward += static_cast<char>(*it);
            mostBuffers = std::max(mostBuffers, reader.page_buffers());
        }
        EXPECT_EQ(forward, bytes) << size;
        // One iterator crossing a page holds the new page before releasing the old.
        EXPECT_LE(mostBuffers, 2u) << size;

        std::string backward;
        for (fwalk::mapfile_iterator it = reader.end(); it != reader.begin();) {
            --it;
            backward.insert(backward.begin(), static_cast<char>(*it));
        }
        EXPECT_EQ(backward, bytes) << size;
        EXPECT_LE(reader.page_buffers(), 2u) << size;
        if (size == 0) {
            EXPECT_EQ(reader.page_buffers(), 0u);
            continue;
        }
        EXPECT_EQ(*(reader.end() - 1), static_cast<unsigned char>(bytes.back())) << size;
        fwalk::mapfile_iterator it = reader.begin();
        EXPECT_EQ(*it++, static_cast<unsigned char>(bytes[0]));
        EXPECT_EQ(*it--, static_cast<unsigned char>(bytes[size > 1 ? 1 : 0]));
        EXPECT_EQ(it, reader.begin());
        it = it;
        EXPECT_EQ(*it, static_cast<unsigned char>(bytes[0]));
    }
}

TEST(PagedFileReader, APageHeldByAnyIteratorIsNotRecycled)
{
    const std::string bytes = randomBytes(3 * 4096 + 1);
    OpenFile file(bytes);
    fwalk::mapfile& reader = file.reader;
    fwalk::mapfile_iterator held = reader.begin();
    fwalk::mapfile_iterator walker = held;
    for (std::size_t i = 0; i < bytes.size(); ++i, ++walker)
        ASSERT_EQ(*walker, static_cast<unsigned char>(bytes[i])) << i;
    // Page 0 stayed held, so page 3 took the buffer of page 1, released first.
    EXPECT_EQ(reader.page_buffers(), 3u);
    EXPECT_EQ(*held, static_cast<unsigned char>(bytes[0]));
    // Back over the recycled pages, which are read again.
    for (std::size_t i = bytes.size(); i-- > 0;)
        ASSERT_EQ(*--walker, static_cast<unsigned char>(bytes[i])) << i;
    EXPECT_EQ(walker, held);
    EXPECT_EQ(reader.page_buffers(), 3u);
}

TEST(PagedFileReader, OpensOnlyARegularFileOfLessThan2GiB)
{
    TemporaryDirectory temporary;
    std::string large = temporary.path() + "/large";
    writeFileBytes(large, "");
    ASSERT_EQ(truncate(large.c_str(), 0x80000000LL), 0);
    std::string fifo = temporary.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : { large, fifo, temporary.path(), temporary.path() + "/missing" }) {
        fwalk::mapfile reader;
        reader.open(widen(path).c_str());
        EXPECT_EQ(reader.begin(), reader.end()) << path;
        EXPECT_EQ(reader.page_buffers(), 0u);
        reader.close();
    }

    std::string justBelow = temporary.path() + "/just-below";
    writeFileBytes(justBelow, "");
    ASSERT_EQ(truncate(justBelow.c_str(), 0x7FFFFFFFLL), 0);
    fwalk::mapfile reader;
    reader.open(widen(justBelow).c_str());
    EXPECT_EQ(reader.end() - 0x7FFFFFFF, reader.begin());
    EXPECT_EQ(*(reader.end() - 1), 0);
}

TEST(PagedFileReader, DataEndsWhereAPageReadsShort)
{
    const std::string bytes = randomBytes(5000);
    OpenFile file(bytes);
    fwalk::mapfile& reader = file.reader;
    fwalk::mapfile_iterator it = reader.begin();
    ASSERT_EQ(truncate(file.path.c_str(), 4500), 0);
    std::string read;
    for (; it != reader.end(); ++it)
        read += static_cast<char>(*it);
    EXPECT_EQ(read, bytes.substr(0, 4500));
}

TEST(PagedFileReader, IteratorsOfAnEarlierOpeningLeaveThePagesAlone)
{
    // Two files of the same size have tables of the same size, which the allocator is
    // apt to give the same memory: a stale slot then points into the new table.
    TemporaryDirectory temporary;
    const std::string first = randomBytes(3 * 4096), second = randomBytes(3 * 4096);
    writeFileBytes(temporary.path() + "/first", first);
    writeFileBytes(temporary.path() + "/second", second);
    for (bool closedFirst : { false, true }) {
        fwalk::mapfile reader;
        reader.open(widen(temporary.path() + "/first").c_str());
        auto stale = std::make_unique<fwalk::mapfile_iterator>(reader.begin());
        fwalk::mapfile_iterator staleAtEnd = reader.end() - 1;
        if (closedFirst)
            reader.close();
        reader.open(widen(temporary.path() + "/second").c_str());
        fwalk::mapfile_iterator held = reader.begin();
        stale.reset();
        // Had page 0 lost its lock, the walk over pages 1 and 2 would take its buffer.
        auto walkOn = [&] {
            fwalk::mapfile_iterator walker = held + 4096;
            for (std::size_t i = 4096; i < second.size(); ++i, ++walker)
                ASSERT_EQ(*walker, static_cast<unsigned char>(second[i])) << i;
            EXPECT_EQ(*held, static_cast<unsigned char>(second[0])) << closedFirst;
            EXPECT_EQ(reader.page_buffers(), 3u) << closedFirst;
        };
        walkOn();
        // Nor does moving, copying, adding to or assigning a stale iterator.
        {
            fwalk::mapfile_iterator copy = staleAtEnd;
            fwalk::mapfile_iterator moved = staleAtEnd - 5000;
            ++staleAtEnd;
            --staleAtEnd;
            copy = moved;
        }
        walkOn();
        staleAtEnd = held;
        EXPECT_EQ(*staleAtEnd, static_cast<unsigned char>(second[0]));
    }
}
