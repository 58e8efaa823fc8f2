// The file that replaces a name when complete, in real directories: what stood at the
// name before is replaced as an entry, never written through, and a replacement given
// up leaves the name as it was and no temporary behind.
#include "io/replacement_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/temporary_directory.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

using fixture::folderNames;
using fixture::readFileBytes;
using fixture::TemporaryDirectory;
using fixture::writeFileBytes;

int openDirectory(const std::string& path) { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

bool writeAll(int fd, const std::string& bytes)
{
    return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

} // namespace

TEST(ReplacementFile, TheNameIsReplacedAsAnEntryAndNothingItLeadsToIsWritten)
{
    struct Row {
        const char* name;
        std::function<void(const std::string& folder, const std::string& outside)> plant;
    };
    const Row kRows[] = {
        { "nothing", [](const std::string&, const std::string&) {} },
        { "a file", [](const std::string& f, const std::string&) { writeFileBytes(f + "/name", "old"); } },
        { "a file with a second link",
            [](const std::string& f, const std::string& o) {
                fs::create_hard_link(o + "/kept", f + "/name");
            } },
        { "a link",
            [](const std::string& f, const std::string& o) {
                fs::create_symlink(o + "/kept", f + "/name");
            } },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        TemporaryDirectory temporary;
        std::string folder = temporary.path() + "/folder";
        std::string outside = temporary.path() + "/outside";
        fs::create_directories(folder);
        fs::create_directories(outside);
        writeFileBytes(outside + "/kept", "kept");
        row.plant(folder, outside);

        Util::ReplacementFile replacement(openDirectory(folder), "name");
        ASSERT_TRUE(replacement.Create(0600));
        std::vector<std::string> names = folderNames(folder);
        ASSERT_EQ(names.size(), fs::exists(fs::symlink_status(folder + "/name")) ? 2u : 1u);
        std::string temporaryName = names[0] == "name" ? names[1] : names[0];
        EXPECT_TRUE(temporaryName.starts_with("name.part-")) << temporaryName;
        struct stat info { };
        ASSERT_EQ(fstat(replacement.Descriptor(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        ASSERT_TRUE(writeAll(replacement.Descriptor(), "new"));
        ASSERT_TRUE(replacement.Close());
        ASSERT_TRUE(replacement.Replace());

        EXPECT_EQ(folderNames(folder), std::vector<std::string> { "name" });
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder + "/name")));
        EXPECT_EQ(readFileBytes(folder + "/name"), "new");
        EXPECT_EQ(readFileBytes(outside + "/kept"), "kept");
    }
}

TEST(ReplacementFile, AReplacementGivenUpLeavesTheNameAsItWasAndNoTemporary)
{
    TemporaryDirectory temporary;
    std::string folder = temporary.path();
    writeFileBytes(folder + "/name", "old");
    for (bool closed : { false, true }) {
        SCOPED_TRACE(closed ? "closed" : "still open");
        {
            Util::ReplacementFile replacement(openDirectory(folder), "name");
            ASSERT_TRUE(replacement.Create(0666));
            ASSERT_TRUE(writeAll(replacement.Descriptor(), "new"));
            if (closed) {
                ASSERT_TRUE(replacement.Close());
            }
        }
        EXPECT_EQ(folderNames(folder), std::vector<std::string> { "name" });
        EXPECT_EQ(readFileBytes(folder + "/name"), "old");
    }
}

// A rename the system refuses (a directory at the name) leaves both in place until the
// replacement is given up.
TEST(ReplacementFile, ARenameTheSystemRefusesReportsFalseAndTheTemporaryGoesWithTheObject)
{
    TemporaryDirectory temporary;
    std::string folder = temporary.path();
    fs::create_directories(folder + "/name/inside");
    {
        Util::ReplacementFile replacement(openDirectory(folder), "name");
        ASSERT_TRUE(replacement.Create(0666));
        ASSERT_TRUE(replacement.Close());
        EXPECT_FALSE(replacement.Replace());
        EXPECT_EQ(folderNames(folder).size(), 2u);
    }
    EXPECT_EQ(folderNames(folder), std::vector<std::string> { "name" });
    EXPECT_TRUE(fs::is_directory(folder + "/name/inside"));
}

// /proc takes no new file, not even from root.
TEST(ReplacementFile, AFolderThatTakesNoNewFileGivesNoTemporary)
{
    Util::ReplacementFile replacement(openDirectory("/proc/self"), "name");
    EXPECT_FALSE(replacement.Create(0666));
    EXPECT_EQ(replacement.Descriptor(), -1);
}
