// The file that replaces a name when complete, in real directories: what stood at the
// name is replaced as an entry, never written through; what the new file takes from it
// (owner, group, permission bits without set-id bits, access list), as root and as a
// second user; what is not replaced; and the checks before the rename, each against a
// name or a temporary that someone else changed.
#include "io/replacement_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/forked_child.h"
#include "support/program_output.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

using fixture::folderNames;
using fixture::kNobody;
using fixture::kNoGroup;
using fixture::readFileBytes;
using fixture::TemporaryDirectory;
using fixture::writeFileBytes;

// O_DIRECTORY makes the open fail with -1 unless the path is a directory, and O_CLOEXEC keeps the
// descriptor out of getfacl, setfacl and any other program started later.
int openDirectory(const std::string& path) { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// What a caller opens on the name to replace it: -1 when nothing stands there.
int openOld(const std::string& path) { return open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); }

// A single write call: a short write counts as a failure just like -1, and nothing is retried.
bool writeAll(int fd, const std::string& bytes)
{
    return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Finds the replacement's temporary while it exists by scanning the folder for the first entry
// whose name contains ".part-". If several match, the order folderNames gives decides which one is
// returned.
std::string temporaryIn(const std::string& folder)
{
    for (const std::string& name : folderNames(folder)) {
        if (name.find(".part-") != std::string::npos)
            return folder + "/" + name;
    }
    // An empty string means no temporary is present, for example before Begin or after a rename.
    return "";
}

// Replaces folder/name with "new"; gives the step that failed, or "replaced".
std::string replace(
    const std::string& folder, const std::string& name, const std::function<void()>& meanwhile = [] {})
{
    // The old entry is opened before the replacement starts so that Begin can record what stands
    // at the name. openOld gives -1 when nothing is there.
    Util::OwnedDescriptor old(openOld(folder + "/" + name));
    Util::ReplacementFile replacement(openDirectory(folder), name);
    // Any other start, such as InPlace for a FIFO or a link, ends here with "begin" and nothing
    // written.
    if (replacement.Begin(old.Get()) != Util::ReplacementFile::Start::Replacing)
        return "begin";
    // After Begin the caller's descriptor on the old file is swapped for an empty one, so the
    // write, close and rename proceed without it.
    old = Util::OwnedDescriptor();
    if (!writeAll(replacement.Descriptor(), "new"))
        return "write";
    // meanwhile runs after the bytes are written and before Close, so rows can inspect the
    // temporary or change the folder under the replacement. The default does nothing.
    meanwhile();
    if (!replacement.Close())
        return "close";
    // Each result string names the first step that failed, and the rows compare against these
    // exact strings.
    return replacement.Replace() ? "replaced" : "replace";
}

// lstat describes a link itself rather than its target. A failed call is reported as a test
// failure and returns the zeroed struct.
struct stat statOf(const std::string& path)
{
    struct stat info { };
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

// getfacl -c drops the header and -p keeps absolute names, so the text can be compared before and
// after for the same path.
std::string accessList(const std::string& path)
{
    return fixture::ProgramOutput({ "/usr/bin/getfacl", "-cp", path });
}

} // namespace

TEST(ReplacementFile, TheNameIsReplacedAsAnEntryAndNothingItLeadsToIsWritten)
{
    struct Row {
        const char* name;
        std::function<void(const std::string& folder, const std::string& outside)> plant;
        mode_t whileWritten; // 0: the mode a new file gets
    };
    // For an existing old file the temporary must already have mode 0600 while it is written. With
    // nothing at the name it must have whatever mode the probe file measured.
    const Row kRows[] = {
        { "nothing", [](const std::string&, const std::string&) {}, 0 },
        { "a file", [](const std::string& f, const std::string&) { writeFileBytes(f + "/name", "old"); },
            0600 },
        { "a file with a second link",
            [](const std::string& f, const std::string& o) {
                // The hard link makes folder/name and outside/kept one inode, so any write through
                // the name would show up as a changed "kept".
                fs::create_hard_link(o + "/kept", f + "/name");
            },
            0600 },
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
        // A probe file measures the mode a new file gets in this folder under the current umask.
        // It is removed again so that only "name" is left to list afterwards.
        writeFileBytes(folder + "/probe", "");
        mode_t newFile = statOf(folder + "/probe").st_mode & 07777;
        fs::remove(folder + "/probe");

        EXPECT_EQ(replace(folder, "name",
                      [&] {
                          std::string written = temporaryIn(folder);
                          // The temporary is named after the target, for example "name.part-"
                          // followed by a suffix.
                          EXPECT_TRUE(fs::path(written).filename().string().starts_with("name.part-"));
                          EXPECT_EQ(
                              statOf(written).st_mode & 07777, row.whileWritten ? row.whileWritten : newFile);
                      }),
            "replaced");
        // Only "name" is left: the temporary was renamed over it rather than left beside it.
        EXPECT_EQ(folderNames(folder), std::vector<std::string> { "name" });
        EXPECT_EQ(readFileBytes(folder + "/name"), "new");
        // The outside file keeps "kept" in every row, including the one where it shared the old
        // file's inode.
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
            Util::OwnedDescriptor old(openOld(folder + "/name"));
            Util::ReplacementFile replacement(openDirectory(folder), "name");
            ASSERT_EQ(replacement.Begin(old.Get()), Util::ReplacementFile::Start::Replacing);
            ASSERT_TRUE(writeAll(replacement.Descriptor(), "new"));
            if (closed) {
                ASSERT_TRUE(replacement.Close());
            }
        }
        // Either way the temporary is gone and the old file still holds "old".
        EXPECT_EQ(folderNames(folder), std::vector<std::string> { "name" });
        EXPECT_EQ(readFileBytes(folder + "/name"), "old");
    }
}

// Before the rename, the name must hold what stood there at the start (or still nothing),
// and the temporary's name the file this object wrote; what someone else put at either
// stays where they put it.
TEST(ReplacementFile, TheRenameGoesOnlyOverWhatStoodAndOnlyFromItsOwnTemporary)
{
    struct Row {
        const char* name;
        bool stood;
        // Runs while the temporary is written.
        std::function<void(const std::string& folder, const std::string& temporary)> change;
        std::vector<std::string> namesAfter; // "TEMPORARY": the temporary's name
        const char* atName; // what the name holds after; nullptr: a folder
    };
    // In every row Begin, the write and Close succeed, and only the final rename must be refused.
    // The first two rows start with nothing at the name; the last two start with "old" there.
    const Row kRows[] = {
        { "a folder made at the name", false,
            [](const std::string& f, const std::string&) { fs::create_directories(f + "/name/inside"); },
            { "name" }, nullptr },
        { "a file put at the name", false,
            [](const std::string& f, const std::string&) { writeFileBytes(f + "/name", "theirs"); },
            { "name" }, "theirs" },
        { "the old file swapped for another", true,
            [](const std::string& f, const std::string&) {
                // Writing "other" and renaming it over the name puts a different inode at the same
                // path, so the check has to compare identity, not just presence.
                writeFileBytes(f + "/other", "theirs");
                fs::rename(f + "/other", f + "/name");
            },
            { "name" }, "theirs" },
        { "the temporary renamed away and a file put under its name", true,
            [](const std::string& f, const std::string& t) {
                // The temporary moves to "away" and a stranger's file takes its name. Renaming
                // from that name would install their file, so both files must stay where they are.
                fs::rename(t, f + "/away");
                writeFileBytes(t, "theirs");
            },
            { "TEMPORARY", "away", "name" }, "old" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        TemporaryDirectory temporary;
        std::string folder = temporary.path();
        if (row.stood)
            writeFileBytes(folder + "/name", "old");
        std::string written;
        // The temporary's name is captured during the write, because it carries a suffix the test
        // cannot know beforehand.
        EXPECT_EQ(replace(folder, "name",
                      [&] {
                          written = temporaryIn(folder);
                          row.change(folder, written);
                      }),
            "replace");
        std::vector<std::string> expected;
        for (const std::string& name : row.namesAfter)
            expected.push_back(name == "TEMPORARY" ? fs::path(written).filename().string() : name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folderNames(folder), expected);
        // A null atName marks the row where a folder was made at the name; that folder and its
        // content must survive.
        if (row.atName == nullptr) {
            EXPECT_TRUE(fs::is_directory(folder + "/name/inside"));
        } else {
            EXPECT_EQ(readFileBytes(folder + "/name"), row.atName);
        }
    }
}

// A device, a FIFO or a link has nothing to be replaced by; nor has a file in a folder
// that takes no new name (nobody's view of a folder 0555).
TEST(ReplacementFile, WhatIsNoRegularFileOrCannotTakeANewNameIsLeftToBeWrittenInPlace)
{
    TemporaryDirectory temporary;
    std::string folder = temporary.path();
    // A FIFO made directly in the folder, plus a relative link to it, gives two entries that are
    // not regular files.
    ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0666), 0);
    fs::create_symlink("fifo", folder + "/link");
    for (const char* name : { "fifo", "link" }) {
        SCOPED_TRACE(name);
        // O_PATH with O_NOFOLLOW refers to the entry itself without opening it. Opening a FIFO for
        // reading would block waiting for a writer, and a plain open would follow the link.
        Util::OwnedDescriptor old(open((folder + "/" + name).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        Util::ReplacementFile replacement(openDirectory(folder), name);
        // InPlace leaves the caller to write at the name itself, so no temporary descriptor is
        // handed out.
        EXPECT_EQ(replacement.Begin(old.Get()), Util::ReplacementFile::Start::InPlace);
        EXPECT_EQ(replacement.Descriptor(), -1);
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "a folder nobody may not write needs root to arrange";
    std::string locked = folder + "/locked";
    fs::create_directory(locked);
    writeFileBytes(locked + "/name", "old");
    // The outer folder at 0755 lets nobody reach "locked". At 0555 "locked" lets nobody read and
    // enter it but not create a temporary there.
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    // The check runs in a child process given ten seconds, so that becoming nobody does not change
    // the identity of the rest of the test.
    fixture::ChildReport report = fixture::runInChild(
        [&] {
            if (!fixture::becomeNobody())
                return std::string("could not become nobody");
            Util::OwnedDescriptor old(openOld(locked + "/name"));
            Util::ReplacementFile replacement(openDirectory(locked), "name");
            return std::string(replacement.Begin(old.Get()) == Util::ReplacementFile::Start::InPlace
                    ? "in place"
                    : "not in place");
        },
        std::chrono::seconds(10));
    EXPECT_EQ(report.text, "in place");
    // No temporary was left behind in the locked folder.
    EXPECT_EQ(folderNames(locked), std::vector<std::string> { "name" });
}

// Each row arranges the old file as root, then replaces it as root or as nobody.
TEST(ReplacementFile, TheNewFileTakesOwnerGroupPermissionBitsAndAccessListButNoSetIdBit)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "owners, groups and a second user need root";
    struct Row {
        const char* name;
        bool asNobody;
        mode_t folderMode;
        gid_t folderGroup;
        mode_t mode;
        uid_t owner;
        gid_t group;
        std::vector<std::string> setfacl; // arguments for the old file
        const char* result; // what replace() gives
        mode_t modeAfter;
        gid_t groupAfter; // the owner stays
    };
    // Worked rows follow. 04755 becomes 0755, and 06750 becomes 0750 with owner and group kept. In
    // a set-group-ID folder the old file's group 0 wins over the folder's group. A named-user
    // entry u:4244:rw on a 0600 file makes setfacl set the mask to rw, which shows as group bits
    // in 0660. Nobody cannot give a file group 0, so the new file falls back to kNoGroup and its
    // group bits are cleared, turning 0664 into 0604. Adding an access list to that case makes
    // Close fail instead.
    const Row kRows[] = {
        { "root's own set-user-ID program", false, 0755, 0, 04755, 0, 0, {}, "replaced", 0755, 0 },
        { "nobody's set-id file, replaced by root", false, 0755, 0, 06750, kNobody, kNoGroup, {}, "replaced",
            0750, kNoGroup },
        { "root's file in a set-group-ID folder", false, 02775, kNoGroup, 0660, 0, 0, {}, "replaced", 0660,
            0 },
        { "an access list naming another user", false, 0755, 0, 0600, kNobody, kNoGroup,
            { "-m", "u:4244:rw" }, "replaced", 0660, kNoGroup },
        { "nobody's file in a group nobody may not give", true, 0777, 0, 0664, kNobody, 0, {}, "replaced",
            0604, kNoGroup },
        { "the same with an access list", true, 0777, 0, 0660, kNobody, 0, { "-m", "u:4244:rw" }, "close", 0,
            0 },
        { "nobody's own file with an access list", true, 0777, 0, 0600, kNobody, kNoGroup,
            { "-m", "u:4244:r" }, "replaced", 0640, kNoGroup },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        TemporaryDirectory temporary;
        // The temporary directory at 0755 lets nobody pass through to the folder.
        ASSERT_EQ(chmod(temporary.path().c_str(), 0755), 0);
        std::string folder = temporary.path() + "/folder";
        fs::create_directory(folder);
        ASSERT_EQ(chown(folder.c_str(), 0, row.folderGroup), 0);
        // chmod comes after chown, since a chown may clear set-id bits that the row asks for.
        ASSERT_EQ(chmod(folder.c_str(), row.folderMode), 0);
        std::string path = folder + "/name";
        writeFileBytes(path, "old");
        ASSERT_EQ(chown(path.c_str(), row.owner, row.group), 0);
        // The same order applies to the old file, whose set-id bits are the point of the first two
        // rows.
        ASSERT_EQ(chmod(path.c_str(), row.mode), 0);
        if (!row.setfacl.empty()) {
            std::vector<std::string> command { "/usr/bin/setfacl" };
            command.insert(command.end(), row.setfacl.begin(), row.setfacl.end());
            command.push_back(path);
            fixture::ProgramOutput(command);
        }
        // The access list and stat are recorded before replacing, so the new file can be compared
        // with the old one.
        std::string listBefore = accessList(path);
        struct stat before = statOf(path);

        std::string result;
        // The nobody rows replace from a child process, whose report text carries replace()'s
        // result string.
        if (row.asNobody) {
            fixture::ChildReport report = fixture::runInChild(
                [&] { return fixture::becomeNobody() ? replace(folder, "name") : std::string("not nobody"); },
                std::chrono::seconds(10));
            result = report.text;
        } else {
            result = replace(folder, "name");
        }
        EXPECT_EQ(result, row.result);
        struct stat after = statOf(path);
        EXPECT_EQ(folderNames(folder), std::vector<std::string> { "name" });
        // When the replacement fails, the same inode still holds "old", so nothing was written
        // through or renamed.
        if (result != "replaced") {
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(readFileBytes(path), "old");
            continue;
        }
        EXPECT_EQ(readFileBytes(path), "new");
        // On a mismatch the actual mode is printed in octal, so it reads like the row's mode.
        EXPECT_EQ(after.st_mode & 07777, row.modeAfter) << std::oct << (after.st_mode & 07777);
        // The owner of the old file carries over in every row, whichever user did the replacing.
        EXPECT_EQ(after.st_uid, row.owner);
        EXPECT_EQ(after.st_gid, row.groupAfter);
        if (!row.setfacl.empty()) {
            // A copied access list must print exactly as the old one did, mask included.
            EXPECT_EQ(accessList(path), listBefore);
        }
    }
}
