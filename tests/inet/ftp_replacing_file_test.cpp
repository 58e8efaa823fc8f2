// The local file of an FTP fetch, replaced only when the transfer is complete: the old
// file's mode, owner and access list, links at the name and the system's limit on them,
// long names, folders the user may not write, a second user changing the name during
// the fetch, devices and FIFOs, and writes the system refuses, each fetched from a
// scripted peer into real files.
#include "inet/ftp_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/armed_openat.h"
#include "support/forked_child.h"
#include "support/ftp_peer.h"
#include "support/kernel_setting.h"
#include "support/program_output.h"
#include "support/random_bytes.h"
#include "support/running_program.h"
#include "support/streams.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"
#include "support/utf8_text.h"

namespace {

using fixture::eachRowUnderBothProtections;
using fixture::folderNames;
using fixture::FtpSession;
using fixture::KernelSetting;
using fixture::kNobody;
using fixture::kNoGroup;
using fixture::readFileBytes;
using fixture::retrSteps;
using fixture::TemporaryDirectory;
using fixture::thrownText;
using fixture::underBothProtections;
using fixture::wide;
using fixture::writeFileBytes;

// The mode that fopen with "wb" gives a new file in the folder now.
mode_t newFileMode(const std::string& folder)
{
    std::string probe = folder + "/probe";
    std::fclose(std::fopen(probe.c_str(), "wb"));
    struct stat info { };
    stat(probe.c_str(), &info);
    unlink(probe.c_str());
    return info.st_mode & 07777;
}

struct stat statOf(const std::string& path)
{
    struct stat info { };
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Fetches "new bytes" into local while the peer holds the data connection open, hands
// the temporary file beside the local one to look at in the meantime, and gives what
// the fetch threw.
template <class Look>
std::wstring fetchLookingAtTheTemporary(const std::string& folder, const std::string& local, Look look)
{
    TemporaryDirectory signals;
    std::string go = signals.path() + "/go";
    FtpSession session({ "recv", "send:200 ok\r\n", "recv", "send:150 ok\r\n", "data-open:new bytes",
        "hold:" + go, "data-close", "send:226 done\r\n", "rest" });
    std::wstring failure;
    std::thread fetch([&] {
        failure
            = thrownText([&] { session.client.Get(session.control, wide(local).c_str(), L"remote.txt"); });
    });
    std::string temporary;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (temporary.empty() && std::chrono::steady_clock::now() < deadline) {
        for (const std::string& name : folderNames(folder)) {
            if (name.find(".part-") != std::string::npos)
                temporary = folder + "/" + name;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(temporary.empty()) << "no temporary file appeared";
    if (!temporary.empty())
        look(temporary);
    writeFileBytes(go, "");
    fetch.join();
    session.Sent();
    return failure;
}

// Limits the size of the files this process writes, and has a write past it fail with
// EFBIG rather than end the process with SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
        : oldHandler(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit limited = old;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old {};
    void (*oldHandler)(int);
};

// A folder any user may write, as /tmp is, inside a folder any user may enter.
std::string sharedFolder(const TemporaryDirectory& directory, mode_t mode)
{
    EXPECT_EQ(chmod(directory.path().c_str(), 0755), 0);
    std::string folder = directory.path() + "/shared";
    std::filesystem::create_directory(folder);
    EXPECT_EQ(chmod(folder.c_str(), mode), 0);
    return folder;
}

// In a forked child (which needs root for it): /proc hidden from this process alone, under
// an empty folder in a mount namespace of its own.
bool hideProc()
{
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && mount("none", "/proc", "tmpfs", 0, nullptr) == 0 && !std::filesystem::exists("/proc/self");
}

// Runs work in a forked child as nobody, and gives what it returned.
std::string asNobody(const std::function<std::string()>& work)
{
    return fixture::runInChild([&] { return fixture::becomeNobody() ? work() : std::string("not nobody"); },
        std::chrono::seconds(10))
        .text;
}

} // namespace

TEST(FtpReplacingFile, TheCopyIsPrivateWhileWrittenAndThenTakesTheReplacedFilesMode)
{
    struct Row {
        mode_t mode;
        bool givenAway; // owned by nobody:nogroup, which only root can arrange and keep
        mode_t after; // set-id bits never pass to the server's bytes
    };
    const Row kRows[] = {
        { 0600, false, 0600 },
        { 0640, false, 0640 },
        { 0755, false, 0755 },
        { 0604, false, 0604 },
        { 0640, true, 0640 },
        { 04755, false, 0755 },
        { 06750, true, 0750 },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << std::oct << row.mode << (row.givenAway ? " given away" : ""));
        if (row.givenAway && geteuid() != 0)
            continue;
        TemporaryDirectory directory;
        std::string local = directory.path() + "/local.txt";
        writeFileBytes(local, "the old copy");
        ASSERT_EQ(chmod(local.c_str(), row.mode), 0);
        if (row.givenAway) {
            ASSERT_EQ(chown(local.c_str(), kNobody, kNoGroup), 0);
        }
        struct stat before = statOf(local);
        EXPECT_EQ(fetchLookingAtTheTemporary(directory.path(), local,
                      [&](const std::string& temporary) {
                          EXPECT_EQ(statOf(temporary).st_mode & 07777, 0600u);
                          EXPECT_EQ(readFileBytes(local), "the old copy");
                      }),
            L"(nothing thrown)");
        struct stat after = statOf(local);
        EXPECT_EQ(readFileBytes(local), "new bytes");
        EXPECT_EQ(after.st_mode & 07777, row.after);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        // A new inode: another hard link to the old file would keep the old bytes.
        EXPECT_NE(after.st_ino, before.st_ino);
        EXPECT_EQ(folderNames(directory.path()), std::vector<std::string> { "local.txt" });
    }
}

TEST(FtpReplacingFile, ALinkAtTheLocalNameIsFollowedAndKept)
{
    struct Row {
        const char* name;
        const char* target; // what the link at local.txt holds; FOLDER is the test's folder
        const char* replaced; // the file that gets the new bytes, in the folder
        std::vector<std::string> before; // further links, "name>target", made first
    };
    const Row kRows[] = {
        { "relative", "real.txt", "real.txt", {} },
        { "into a subfolder", "sub/real.txt", "sub/real.txt", {} },
        { "absolute", "FOLDER/sub/real.txt", "sub/real.txt", {} },
        { "a chain of links", "link1", "sub/real.txt", { "link1>sub/link2", "sub/link2>real.txt" } },
        { "dangling: the open makes its target, as \"wb\" does", "sub/new.txt", "sub/new.txt", {} },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        TemporaryDirectory directory;
        std::string folder = directory.path();
        std::filesystem::create_directories(folder + "/sub");
        std::string replaced = folder + "/" + row.replaced;
        bool existed = std::string(row.name).find("dangling") == std::string::npos;
        if (existed) {
            writeFileBytes(replaced, "the old copy");
            ASSERT_EQ(chmod(replaced.c_str(), 0640), 0);
        }
        for (const std::string& link : row.before) {
            std::size_t at = link.find('>');
            std::filesystem::create_symlink(link.substr(at + 1), folder + "/" + link.substr(0, at));
        }
        std::string target = row.target;
        if (target.starts_with("FOLDER"))
            target.replace(0, 6, folder);
        std::string local = folder + "/local.txt";
        std::filesystem::create_symlink(target, local);
        std::vector<std::string> namesBefore = folderNames(folder);

        FtpSession session(retrSteps("new bytes"));
        std::wstring failure
            = thrownText([&] { session.client.Get(session.control, wide(local).c_str(), L"remote.txt"); });
        session.Sent();

        EXPECT_TRUE(std::filesystem::is_symlink(local));
        EXPECT_EQ(std::filesystem::read_symlink(local).string(), target);
        EXPECT_EQ(failure, L"(nothing thrown)");
        EXPECT_EQ(readFileBytes(replaced), "new bytes");
        EXPECT_EQ(statOf(replaced).st_mode & 07777, existed ? 0640u : newFileMode(folder));
        EXPECT_EQ(folderNames(folder), namesBefore);
        for (const std::string& name : folderNames(folder + "/sub"))
            EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
    }
}

TEST(FtpReplacingFile, ALoopOfLinksCannotBeOpened)
{
    TemporaryDirectory directory;
    std::string local = directory.path() + "/local.txt";
    std::filesystem::create_symlink("local.txt", local);
    FtpSession session(retrSteps("new bytes"));
    EXPECT_EQ(thrownText([&] { session.client.Get(session.control, wide(local).c_str(), L"remote.txt"); }),
        L"Error:Unable to open local file " + wide(local));
    session.Sent();
    EXPECT_EQ(folderNames(directory.path()), std::vector<std::string> { "local.txt" });
}

// The temporary name adds to the local one, and the system takes at most NAME_MAX bytes:
// the local name is cut for it, never inside a UTF-8 character.
TEST(FtpReplacingFile, ANameOfAnyLengthTheSystemTakesIsFetched)
{
    const std::string kTwoBytes = "\xc3\xa9";
    const std::string kThreeBytes = "\xe6\x97\xa5";
    auto repeated = [](const std::string& text, int n) {
        std::string all;
        for (int i = 0; i < n; ++i)
            all += text;
        return all;
    };
    const std::string kNames[] = {
        std::string(245, 'a') + ".txt",
        std::string(251, 'a') + ".txt",
        "a" + repeated(kTwoBytes, 127),
        repeated(kThreeBytes, 85),
    };
    for (const std::string& name : kNames) {
        SCOPED_TRACE(name.size());
        TemporaryDirectory directory;
        std::string local = directory.path() + "/" + name;
        writeFileBytes(local, "the old copy");
        ASSERT_EQ(readFileBytes(local), "the old copy");
        EXPECT_EQ(fetchLookingAtTheTemporary(directory.path(), local,
                      [&](const std::string& temporary) {
                          std::string temporaryName = std::filesystem::path(temporary).filename().string();
                          EXPECT_LE(temporaryName.size(), 255u);
                          std::string kept = temporaryName.substr(0, temporaryName.find(".part-"));
                          EXPECT_TRUE(name.starts_with(kept)) << kept;
                          // Cut between characters: what follows the kept part begins one.
                          EXPECT_NE(static_cast<unsigned char>(name[kept.size()]) & 0xC0, 0x80) << kept;
                      }),
            L"(nothing thrown)");
        EXPECT_EQ(readFileBytes(local), "new bytes");
        EXPECT_EQ(folderNames(directory.path()), std::vector<std::string> { name });
    }
}

// Root may write any folder, so as root the fetch runs in a child with nobody's rights.
TEST(FtpReplacingFile, AFileInAFolderTheUserMayNotWriteIsWrittenInPlace)
{
    TemporaryDirectory directory;
    ASSERT_EQ(chmod(directory.path().c_str(), 0711), 0);
    std::string folder = directory.path() + "/locked";
    std::filesystem::create_directories(folder);
    struct Row {
        const char* name;
        mode_t mode;
        const wchar_t* failure; // nullptr: fetched in place
    };
    const Row kRows[] = {
        { "writable.txt", 0644, nullptr },
        { "read-only.txt", 0444, L"Error:Unable to open local file " },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        std::string local = folder + "/" + row.name;
        writeFileBytes(local, "the old copy, longer than the new");
        ASSERT_EQ(chmod(local.c_str(), row.mode), 0);
        bool asRoot = geteuid() == 0;
        if (asRoot) {
            ASSERT_EQ(chown(local.c_str(), kNobody, kNoGroup), 0);
        }
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        struct stat before = statOf(local);
        std::wstring expected = row.failure == nullptr ? L"(nothing thrown)" : row.failure + wide(local);

        fixture::FtpPeer server(retrSteps("new bytes"));
        auto fetch = [&] {
            Util::BufferedSocket control(L"127.0.0.1", server.peer.port, Util::TypeAscii, 16384);
            return thrownText([&] { server.client.Get(control, wide(local).c_str(), L"remote.txt"); });
        };
        if (asRoot) {
            pid_t child = fork();
            ASSERT_NE(child, -1);
            if (child == 0) {
                bool dropped = setgid(kNoGroup) == 0 && setuid(kNobody) == 0;
                _exit(dropped && fetch() == expected ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "the fetch as nobody did not end as expected";
        } else {
            EXPECT_EQ(fetch(), expected);
        }
        server.peer.Received();
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);

        struct stat after = statOf(local);
        EXPECT_EQ(
            readFileBytes(local), row.failure == nullptr ? "new bytes" : "the old copy, longer than the new");
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & 07777, row.mode);
    }
    EXPECT_EQ(folderNames(folder), (std::vector<std::string> { "read-only.txt", "writable.txt" }));
}

// A write past the limit fails at once (a piece larger than the stdio buffer); a short
// file is still in the buffer and fails when it is closed.
TEST(FtpReplacingFile, AWriteOrCloseThatTheSystemRefusesKeepsTheOldCopy)
{
    const rlim_t kLimit = 1000;
    struct Row {
        const char* name;
        std::size_t size;
        bool existed; // else the failed fetch leaves no file
    };
    const Row kRows[] = {
        { "refused at a write", 20000, true },
        { "refused at the close", 2000, true },
        { "a new file refused", 20000, false },
    };
    TemporaryDirectory directory;
    std::string local = directory.path() + "/local.txt";
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        unlink(local.c_str());
        if (row.existed)
            writeFileBytes(local, "the old copy");
        FtpSession session(retrSteps(std::string(row.size, 'n')));
        std::wstring failure;
        {
            FileSizeLimit limit(kLimit);
            failure = thrownText(
                [&] { session.client.Get(session.control, wide(local).c_str(), L"remote.txt"); });
        }
        EXPECT_EQ(failure, L"Error:Unable to write local file " + wide(local));
        session.Sent();
        if (row.existed) {
            EXPECT_EQ(readFileBytes(local), "the old copy");
            EXPECT_EQ(folderNames(directory.path()), std::vector<std::string> { "local.txt" });
        } else {
            EXPECT_EQ(folderNames(directory.path()), std::vector<std::string> {});
        }
    }
}

// Root fetches into a folder that another user may write, and while the peer pauses
// after the first bytes that user changes the name. The replacement takes the owner and
// mode of what was opened at the start, and it goes in only over that same file.
TEST(FtpReplacingFile, ASecondUserChangingTheNameDuringTheFetchGainsNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    struct Row {
        const char* name;
        mode_t folderMode;
        bool existed; // the root's file "tool" 0644 stood at the name at the start
        std::function<void(const std::string& tool, const std::string& program)> plant; // as nobody
        bool fetched; // else refused, and what was planted stays
    };
    const Row kRows[] = {
        { "a link to a set-user-ID file", 0777, true,
            [](const std::string& tool, const std::string& program) {
                unlink(tool.c_str());
                symlink(program.c_str(), tool.c_str());
            },
            false },
        { "a file of its own, mode 0666", 0777, false,
            [](const std::string& tool, const std::string&) {
                unlink(tool.c_str());
                int fd = open(tool.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                fchmod(fd, 0666);
                close(fd);
            },
            false },
        // Nothing is made at a free name before the new file is whole: a file put there
        // meanwhile keeps it.
        { "a file of its own in a sticky folder", 01777, false,
            [](const std::string& tool, const std::string&) {
                int fd = open(tool.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd >= 0) {
                    fchmod(fd, 0666);
                    close(fd);
                }
            },
            false },
        { "a file of its own put at the name and removed again", 01777, false,
            [](const std::string& tool, const std::string&) {
                close(open(tool.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
                unlink(tool.c_str());
            },
            true },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        TemporaryDirectory directory;
        ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0);
        std::string program = directory.path() + "/program";
        writeFileBytes(program, "the program");
        ASSERT_EQ(chmod(program.c_str(), 04755), 0);
        std::string folder = directory.path() + "/shared";
        std::filesystem::create_directory(folder);
        ASSERT_EQ(chmod(folder.c_str(), row.folderMode), 0);
        std::string tool = folder + "/tool";
        if (row.existed) {
            writeFileBytes(tool, "the old tool");
            ASSERT_EQ(chmod(tool.c_str(), 0644), 0);
        }
        mode_t kNewFile = newFileMode(folder);
        struct stat planted { };
        std::wstring failure = fetchLookingAtTheTemporary(folder, tool, [&](const std::string&) {
            fixture::ChildReport report = fixture::runInChild(
                [&] {
                    if (!fixture::becomeNobody())
                        return std::string("could not become nobody");
                    row.plant(tool, program);
                    return std::string("planted");
                },
                std::chrono::seconds(10));
            EXPECT_EQ(report.text, "planted");
            lstat(tool.c_str(), &planted);
        });
        struct stat after = statOf(tool);
        if (row.fetched) {
            EXPECT_EQ(failure, L"(nothing thrown)");
            EXPECT_EQ(readFileBytes(tool), "new bytes");
            EXPECT_EQ(after.st_uid, 0u);
            EXPECT_EQ(after.st_mode & 07777, kNewFile);
        } else {
            EXPECT_EQ(failure, L"Error:Unable to write local file " + wide(tool));
            EXPECT_EQ(after.st_ino, planted.st_ino);
            EXPECT_EQ(after.st_mode, planted.st_mode);
            EXPECT_EQ(after.st_uid, kNobody);
        }
        EXPECT_EQ(readFileBytes(program), "the program");
        EXPECT_EQ(statOf(program).st_mode & 07777, 04755u);
        EXPECT_EQ(folderNames(folder), std::vector<std::string> { "tool" });
    }
}

// Bytes for anything but a regular file go into it, as "wb" writes them: a device node
// stays the device, a FIFO passes them to its reader.
TEST(FtpReplacingFile, WhatIsNotARegularFileIsWrittenInPlace)
{
    int pipeEnds[2] = { -1, -1 };
    struct Row {
        const char* name;
        bool needsRoot;
        std::function<int(const std::string& local)> make; // gives a descriptor to read, or -1
        const char* read; // what that descriptor gives after the fetch
    };
    const Row kRows[] = {
        { "a device node like /dev/null", true,
            [](const std::string& local) {
                EXPECT_EQ(mknod(local.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
                return -1;
            },
            "" },
        { "a FIFO", false,
            [](const std::string& local) {
                EXPECT_EQ(mkfifo(local.c_str(), 0600), 0);
                return open(local.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            },
            "new bytes" },
        { "a pipe reached as /dev/stdout reaches it", false,
            [&pipeEnds](const std::string& local) {
                EXPECT_EQ(pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK), 0);
                std::filesystem::create_symlink("/proc/self/fd/" + std::to_string(pipeEnds[1]), local);
                return pipeEnds[0];
            },
            "new bytes" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && geteuid() != 0)
            continue;
        TemporaryDirectory directory;
        std::string local = directory.path() + "/local";
        int reader = row.make(local);
        struct stat before = statOf(local);
        FtpSession session(retrSteps("new bytes"));
        EXPECT_EQ(
            thrownText([&] { session.client.Get(session.control, wide(local).c_str(), L"remote.txt"); }),
            L"(nothing thrown)");
        session.Sent();
        struct stat after = statOf(local);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        if (reader >= 0) {
            char got[64] = {};
            ssize_t n = read(reader, got, sizeof got);
            EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), row.read);
            close(reader);
        }
        EXPECT_EQ(folderNames(directory.path()), std::vector<std::string> { "local" });
    }
    if (pipeEnds[1] >= 0)
        close(pipeEnds[1]);
}

// The system follows at most 40 links in a path; a directory is refused before any data.
TEST(FtpReplacingFile, TheLocalNameIsReachedAsTheSystemOpensIt)
{
    struct Row {
        const char* name;
        int links; // a chain this long leads from the name to real.txt
        bool directory; // real.txt is a directory
        bool fetched;
    };
    const Row kRows[] = {
        { "a chain of 40 links", 40, false, true },
        { "a chain of 41 links", 41, false, false },
        { "a directory", 0, true, false },
        { "a link to a directory", 1, true, false },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        TemporaryDirectory directory;
        std::string folder = directory.path();
        std::string real = folder + "/real.txt";
        if (row.directory)
            std::filesystem::create_directory(real);
        else
            writeFileBytes(real, "the old copy");
        std::string local = row.links == 0 ? real : folder + "/local.txt";
        for (int link = 1; link <= row.links; ++link) {
            std::string from = link == 1 ? local : folder + "/link" + std::to_string(link);
            std::string to = link == row.links ? "real.txt" : "link" + std::to_string(link + 1);
            std::filesystem::create_symlink(to, from);
        }
        std::vector<std::string> namesBefore = folderNames(folder);
        FtpSession session(retrSteps("new bytes"));
        std::wstring failure
            = thrownText([&] { session.client.Get(session.control, wide(local).c_str(), L"remote.txt"); });
        session.Sent();
        EXPECT_EQ(
            failure, row.fetched ? L"(nothing thrown)" : L"Error:Unable to open local file " + wide(local));
        if (!row.directory) {
            EXPECT_EQ(readFileBytes(real), row.fetched ? "new bytes" : "the old copy");
        }
        EXPECT_EQ(folderNames(folder), namesBefore);
    }
}

// /proc/self/fd/N of a file this process holds leads to that very file, live or removed:
// it is written in place, as "wb" writes it, and nothing is made beside where it stood.
TEST(FtpReplacingFile, ADescriptorsLinkToAFileHeldHereIsWrittenInPlace)
{
    for (bool removed : { false, true }) {
        SCOPED_TRACE(removed ? "a removed file" : "a live file");
        TemporaryDirectory directory;
        std::string file = directory.path() + "/file.bin";
        writeFileBytes(file, "the old copy, longer than the new");
        int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct stat before = statOf(file);
        if (removed) {
            ASSERT_EQ(unlink(file.c_str()), 0);
        }
        std::string local = "/proc/self/fd/" + std::to_string(fd);
        FtpSession session(retrSteps("new bytes"));
        EXPECT_EQ(
            thrownText([&] { session.client.Get(session.control, wide(local).c_str(), L"remote.txt"); }),
            L"(nothing thrown)");
        session.Sent();
        char got[64] = {};
        ssize_t n = pread(fd, got, sizeof got, 0);
        EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), "new bytes");
        close(fd);
        if (removed) {
            EXPECT_EQ(folderNames(directory.path()), std::vector<std::string> {});
        } else {
            EXPECT_EQ(statOf(file).st_ino, before.st_ino);
            EXPECT_EQ(folderNames(directory.path()), std::vector<std::string> { "file.bin" });
        }
    }
}

// A regular file reached through a link is filled through the one descriptor the
// system's open gave, once the fetched bytes are whole: a refused transfer leaves it as it
// was, and a whole one gives it the new bytes in its own inode, with its mode, owner and
// access list, which another hard link to it sees, as it sees what "wb" writes. The bytes
// wait in /tmp, unnamed.
TEST(FtpReplacingFile, ARegularFileReachedThroughALinkTakesTheBytesInPlaceOnlyOnceTheyAreWhole)
{
    struct Row {
        const char* name;
        const char* last; // the server's final reply
        const char* failure; // how the failure begins; nullptr: fetched
    };
    const Row kRows[] = {
        { "fetched", "226", nullptr },
        { "refused at the end", "426", "Error:426 get local file" },
    };
    const std::string kOld = fixture::randomBytes(50000);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        TemporaryDirectory directory;
        std::string file = directory.path() + "/file.bin";
        std::string other = directory.path() + "/other-name.bin";
        std::string local = directory.path() + "/local.bin";
        writeFileBytes(file, kOld);
        ASSERT_EQ(chmod(file.c_str(), 0640), 0);
        fixture::ProgramOutput({ "/usr/bin/setfacl", "-m", "u:nobody:r", file });
        ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
        std::filesystem::create_symlink("file.bin", local);
        struct stat before = statOf(file);
        auto list = [&] { return fixture::ProgramOutput({ "/usr/bin/getfacl", "-p", file }); };
        std::string listBefore = list();
        FtpSession session({ "recv", "send:200 ok\r\n", "recv", "send:150 ok\r\n", "data:new bytes",
            std::string("send:") + row.last + " done\r\n", "rest" });
        std::string failure = fixture::runInChild(
            [&] {
                return fixture::utf8(
                    thrownText([&] { session.client.Get(session.control, wide(local).c_str(), L"remote"); }));
            },
            std::chrono::seconds(10))
                                  .text;
        session.Sent();
        if (row.failure == nullptr) {
            EXPECT_EQ(failure, "(nothing thrown)");
        } else {
            EXPECT_TRUE(failure.starts_with(row.failure)) << failure;
        }
        EXPECT_TRUE(readFileBytes(other) == (row.failure == nullptr ? "new bytes" : kOld));
        struct stat after = statOf(file);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(list(), listBefore);
        EXPECT_EQ(std::filesystem::read_symlink(local).string(), "file.bin");
        EXPECT_EQ(folderNames(directory.path()),
            (std::vector<std::string> { "file.bin", "local.bin", "other-name.bin" }));
    }
}

// getfacl reads the lists: the replaced file's comes with the new bytes, and a list
// the folder's default would give the copy is not added to a file that had none.
TEST(FtpReplacingFile, TheReplacementHasTheAccessListOfTheFileItReplaces)
{
    struct Row {
        const char* name;
        std::vector<std::string> onFile; // setfacl arguments for the old file
        std::vector<std::string> onFolder; // and for the folder, before the file is made
    };
    const Row kRows[] = {
        { "a list naming a user", { "-m", "u:nobody:rw" }, {} },
        { "no list in a folder with a default", {}, { "-d", "-m", "u:nobody:rwx" } },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        TemporaryDirectory directory;
        std::string folder = directory.path() + "/folder";
        std::filesystem::create_directory(folder);
        std::string local = folder + "/local.txt";
        writeFileBytes(local, "the old copy");
        ASSERT_EQ(chmod(local.c_str(), 0600), 0);
        if (!row.onFile.empty()) {
            std::vector<std::string> command { "/usr/bin/setfacl" };
            command.insert(command.end(), row.onFile.begin(), row.onFile.end());
            command.push_back(local);
            fixture::ProgramOutput(command);
        }
        if (!row.onFolder.empty()) {
            std::vector<std::string> command { "/usr/bin/setfacl" };
            command.insert(command.end(), row.onFolder.begin(), row.onFolder.end());
            command.push_back(folder);
            fixture::ProgramOutput(command);
        }
        auto list = [&] { return fixture::ProgramOutput({ "/usr/bin/getfacl", "-p", local }); };
        std::string before = list();
        mode_t modeBefore = statOf(local).st_mode & 07777;
        FtpSession session(retrSteps("new bytes"));
        EXPECT_EQ(
            thrownText([&] { session.client.Get(session.control, wide(local).c_str(), L"remote.txt"); }),
            L"(nothing thrown)");
        session.Sent();
        EXPECT_EQ(readFileBytes(local), "new bytes");
        EXPECT_EQ(list(), before);
        EXPECT_EQ(statOf(local).st_mode & 07777, modeBefore);
    }
}

// With the kernel's hard-link protection off, another user may hard-link a set-user-ID
// root program at the name in a shared folder; the fetched bytes must not run as root.
TEST(FtpReplacingFile, AHardLinkedSetUserIdProgramFetchedOverGivesNoSetIdBit)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    KernelSetting hardLinks("protected_hardlinks");
    if (!hardLinks.Set("0"))
        GTEST_SKIP() << "fs.protected_hardlinks cannot be set here";
    TemporaryDirectory directory;
    std::string folder = sharedFolder(directory, 01777);
    std::string program = directory.path() + "/program";
    writeFileBytes(program, "the program");
    ASSERT_EQ(chmod(program.c_str(), 04755), 0);
    std::string tool = folder + "/tool";
    ASSERT_EQ(asNobody([&] { return std::to_string(link(program.c_str(), tool.c_str())); }), "0");

    FtpSession session(retrSteps("new bytes"));
    EXPECT_EQ(thrownText([&] { session.client.Get(session.control, wide(tool).c_str(), L"remote.txt"); }),
        L"(nothing thrown)");
    session.Sent();
    struct stat after = statOf(tool);
    EXPECT_EQ(readFileBytes(tool), "new bytes");
    EXPECT_EQ(after.st_mode & 07777, 0755u) << std::oct << (after.st_mode & 07777);
    EXPECT_EQ(readFileBytes(program), "the program");
    EXPECT_EQ(statOf(program).st_mode & 07777, 04755u);
}

// A server that sends part of the file and then refuses it: wherever the temporary
// cannot be set up (no /proc, too few descriptors), the fetch fails before writing and
// the old file stays whole.
TEST(FtpReplacingFile, AFetchRefusedAfterItsFirstBytesLeavesTheOldFileWholeWhateverTheSetUpLacks)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a mount of its own needs root";
    struct Row {
        const char* name;
        std::function<bool()> limit; // in the child, before the fetch
        const char* failure; // how the failure begins; "": however the descriptors run out
    };
    auto descriptors = [](rlim_t n) {
        return [n] {
            rlimit limit { n, n };
            return setrlimit(RLIMIT_NOFILE, &limit) == 0;
        };
    };
    const Row kRows[] = {
        { "/proc unmounted", hideProc, "Error:426 get local file" },
        { "7 descriptors", descriptors(7), "" },
        { "8 descriptors", descriptors(8), "" },
        { "9 descriptors", descriptors(9), "" },
    };
    const std::string kOld = fixture::randomBytes(50000);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        TemporaryDirectory directory;
        std::string local = directory.path() + "/local.bin";
        writeFileBytes(local, kOld);
        FtpSession session({ "recv", "send:200 ok\r\n", "recv", "send:150 ok\r\n",
            "data-open:" + std::string(4096, 'n'), "data-close", "send:426 aborted\r\n", "rest" });
        std::string failure = fixture::runInChild(
            [&] {
                if (!row.limit())
                    return std::string("could not limit");
                return fixture::utf8(thrownText(
                    [&] { session.client.Get(session.control, wide(local).c_str(), L"remote.bin"); }));
            },
            std::chrono::seconds(10))
                                  .text;
        // Out of descriptors, the client may drop the data connection as the peer makes
        // it, and the peer fails with it: what counts is the old file.
        try {
            session.Sent();
        } catch (const std::runtime_error&) {
        }
        EXPECT_NE(failure, "(nothing thrown)");
        EXPECT_NE(failure, "could not limit");
        EXPECT_TRUE(failure.starts_with(row.failure)) << failure;
        EXPECT_TRUE(readFileBytes(local) == kOld) << "the old file changed; the fetch said: " << failure;
        EXPECT_EQ(folderNames(directory.path()), std::vector<std::string> { "local.bin" });
    }
}

namespace {

bool writtenTo(const std::string& path, const std::string& text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0)
        close(fd);
    return written;
}

// In a forked child: mounts of its own, seen by no other process and gone with it; for a
// user who is not root, inside a user namespace of its own, where the user is root over
// its own files alone. Its own IPC namespace lets it mount a message-queue file system.
bool ownMounts()
{
    if (geteuid() != 0) {
        std::string user = "0 " + std::to_string(geteuid()) + " 1";
        std::string group = "0 " + std::to_string(getegid()) + " 1";
        if (unshare(CLONE_NEWUSER) != 0 || !writtenTo("/proc/self/setgroups", "deny")
            || !writtenTo("/proc/self/uid_map", user) || !writtenTo("/proc/self/gid_map", group))
            return false;
    }
    return unshare(CLONE_NEWNS | CLONE_NEWIPC) == 0
        && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A tmpfs of 64 KiB on /tmp; filled, when asked, to its last byte.
bool smallTmp(bool filled)
{
    if (mount("none", "/tmp", "tmpfs", 0, "size=64k,mode=1777") != 0)
        return false;
    int fd = filled ? open("/tmp/filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0600) : -1;
    std::string block(4096, 'f');
    while (fd >= 0 && write(fd, block.data(), block.size()) > 0) { }
    bool full = !filled || (fd >= 0 && errno == ENOSPC && write(fd, "f", 1) < 0);
    if (fd >= 0)
        close(fd);
    return full;
}

} // namespace

// A fetch to a regular file through a link needs no room in /tmp: where /tmp is full, too
// small for the file, read-only or unable to make an unnamed file, the file is written in
// place, as "wb" writes it, and a transfer refused at the end leaves it as "wb" leaves it,
// holding what came. Each fetch runs in a child with a /tmp of its own; the test's folder
// is reached from the folder the child was in before it covered /tmp.
TEST(FtpReplacingFile, AFetchThroughALinkNeedsNoRoomInTmp)
{
    std::string probe = fixture::runInChild(
        [] { return std::string(ownMounts() ? "own" : strerror(errno)); }, std::chrono::seconds(10))
                            .text;
    if (probe != "own")
        GTEST_SKIP() << "no mount namespace of the test's own can be made here: " << probe;
    struct Tmp {
        const char* name;
        std::function<bool()> mountIt;
    };
    const Tmp kTmps[] = {
        { "/tmp full", [] { return smallTmp(true); } },
        { "/tmp smaller than the file", [] { return smallTmp(false); } },
        { "/tmp read-only", [] { return mount("none", "/tmp", "tmpfs", MS_RDONLY, "size=64k") == 0; } },
        { "/tmp without unnamed files", [] { return mount("none", "/tmp", "mqueue", 0, nullptr) == 0; } },
    };
    struct Target {
        const char* name;
        const char* local; // in the test's folder; "/dev/stdout": out.log is the output
        bool old; // the file holds old bytes before
        const char* last; // the server's final reply
    };
    const Target kTargets[] = {
        { "a link to a file", "link", true, "226" },
        { "a link to a missing file", "link", false, "226" },
        { "/dev/stdout on a file", "/dev/stdout", true, "226" },
        { "a link to a file, refused at the end", "link", true, "426" },
    };
    // More than the 64 KiB of the small /tmp, in fewer bytes than an argument may hold.
    std::string fetched;
    while (fetched.size() < 100000)
        fetched += "0123456789abcdef";
    for (const Tmp& tmp : kTmps) {
        for (const Target& target : kTargets) {
            SCOPED_TRACE(std::string(tmp.name) + ", " + target.name);
            TemporaryDirectory directory;
            std::string file
                = directory.path() + (target.local == std::string("link") ? "/file.bin" : "/out.log");
            if (target.old)
                writeFileBytes(file, "the old bytes");
            std::filesystem::create_symlink("file.bin", directory.path() + "/link");
            struct stat before { };
            lstat(file.c_str(), &before);
            FtpSession session({ "recv", "send:200 ok\r\n", "recv", "send:150 ok\r\n", "data:" + fetched,
                std::string("send:") + target.last + " done\r\n", "rest" });
            std::string failure = fixture::runInChild(
                [&] {
                    int output = open(file.c_str(), O_WRONLY | O_CLOEXEC);
                    if (chdir(directory.path().c_str()) != 0 || !ownMounts() || !tmp.mountIt())
                        return std::string("no /tmp of its own");
                    if (target.local == std::string("/dev/stdout") && dup2(output, 1) != 1)
                        return std::string("no output to the file");
                    return fixture::utf8(thrownText(
                        [&] { session.client.Get(session.control, wide(target.local).c_str(), L"remote"); }));
                },
                std::chrono::seconds(20))
                                      .text;
            session.Sent();
            if (target.last == std::string("226")) {
                EXPECT_EQ(failure, "(nothing thrown)");
            } else {
                EXPECT_TRUE(failure.starts_with("Error:426 get local file")) << failure;
            }
            EXPECT_TRUE(readFileBytes(file) == fetched)
                << "the file holds " << readFileBytes(file).size() << " bytes";
            if (target.old) {
                EXPECT_EQ(statOf(file).st_ino, before.st_ino);
            }
            EXPECT_TRUE(std::filesystem::is_symlink(directory.path() + "/link"));
        }
    }
}

// A program is updated by fetching over it while it runs: it goes on running from its
// old bytes, and the name holds the new ones.
TEST(FtpReplacingFile, ARunningProgramIsFetchedOverAndGoesOnRunning)
{
    TemporaryDirectory directory;
    std::string program = directory.path() + "/sleeper";
    fixture::RunningProgram running(program, geteuid(), getegid());
    FtpSession session(retrSteps("new bytes"));
    EXPECT_EQ(thrownText([&] { session.client.Get(session.control, wide(program).c_str(), L"remote"); }),
        L"(nothing thrown)");
    session.Sent();
    EXPECT_TRUE(readFileBytes(program) == "new bytes") << "the name holds other bytes";
    EXPECT_EQ(statOf(program).st_mode & 07777, 0755u);
    EXPECT_TRUE(running.Running()) << "the program stopped";
}

// With the kernel's FIFO protection off, another user may plant a FIFO at the name in a
// shared folder: with no reader, the fetch fails at once rather than wait for one.
TEST(FtpReplacingFile, APlantedFifoWithNoReaderFailsTheFetchAtOnce)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    KernelSetting fifos("protected_fifos");
    if (!fifos.Set("0"))
        GTEST_SKIP() << "fs.protected_fifos cannot be set here";
    TemporaryDirectory directory;
    std::string folder = sharedFolder(directory, 01777);
    std::string local = folder + "/local";
    ASSERT_EQ(asNobody([&] { return std::to_string(mkfifo(local.c_str(), 0666)); }), "0");
    FtpSession session(retrSteps("new bytes"));
    fixture::ChildReport fetch = fixture::runInChild(
        [&] {
            return fixture::utf8(
                thrownText([&] { session.client.Get(session.control, wide(local).c_str(), L"remote"); }));
        },
        std::chrono::seconds(5));
    session.Sent();
    EXPECT_TRUE(fetch.finished) << "the fetch waited for a reader";
    EXPECT_EQ(fetch.text, "Error:Unable to open local file " + local);
    EXPECT_TRUE(S_ISFIFO(statOf(local).st_mode));
}

// In a folder other users may write, one of them renames the temporary away during the
// fetch and puts a file of theirs under its name: the fetch fails, and neither their
// file nor what they renamed takes the name.
TEST(FtpReplacingFile, ATemporaryTakenDuringTheFetchFailsItAndTheOldFileStays)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    TemporaryDirectory directory;
    std::string folder = sharedFolder(directory, 0777);
    std::string local = folder + "/local.txt";
    writeFileBytes(local, "the old copy");
    std::wstring failure = fetchLookingAtTheTemporary(folder, local, [&](const std::string& temporary) {
        EXPECT_EQ(asNobody([&] {
            if (rename(temporary.c_str(), (temporary + ".away").c_str()) != 0)
                return std::string("could not rename");
            writeFileBytes(temporary, "theirs");
            return std::string("taken");
        }),
            "taken");
    });
    EXPECT_EQ(failure, L"Error:Unable to write local file " + wide(local));
    EXPECT_EQ(readFileBytes(local), "the old copy");
}

// A user may write a file they may not read, as "wb" lets them, /proc or none; its
// replacement keeps its mode, and no descriptor for writing stays open on it.
TEST(FtpReplacingFile, AFileTheUserMayWriteButNotReadIsReplaced)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    for (bool withoutProc : { false, true }) {
        SCOPED_TRACE(withoutProc ? "without /proc" : "with /proc");
        TemporaryDirectory directory;
        std::string folder = sharedFolder(directory, 0755);
        ASSERT_EQ(chown(folder.c_str(), kNobody, kNoGroup), 0);
        std::string local = folder + "/local.txt";
        writeFileBytes(local, "the old copy");
        ASSERT_EQ(chown(local.c_str(), kNobody, kNoGroup), 0);
        ASSERT_EQ(chmod(local.c_str(), 0200), 0);
        FtpSession session(retrSteps("new bytes"));
        std::string failure = fixture::runInChild(
            [&] {
                if (withoutProc && !hideProc())
                    return std::string("could not hide /proc");
                if (!fixture::becomeNobody())
                    return std::string("not nobody");
                return fixture::utf8(thrownText(
                    [&] { session.client.Get(session.control, wide(local).c_str(), L"remote.txt"); }));
            },
            std::chrono::seconds(10))
                                  .text;
        EXPECT_EQ(failure, "(nothing thrown)");
        session.Sent();
        EXPECT_EQ(readFileBytes(local), "new bytes");
        EXPECT_EQ(statOf(local).st_mode & 07777, 0200u);
        EXPECT_EQ(statOf(local).st_uid, kNobody);
        EXPECT_EQ(folderNames(folder), std::vector<std::string> { "local.txt" });
    }
}

// The name is emptied at the very moment of the fetch's open of it: the second user's own
// file in a shared folder, at the name or as its link's target, is removed, and the open
// makes a file, which the transfer then fails to fill. At the name, the fetch fails and
// leaves nothing where nothing stood; through the link, the open made the link's target
// as "wb" makes it, and it stays, empty, as "wb" leaves it.
TEST(FtpReplacingFile, ANameEmptiedAtTheMomentOfTheOpenLeavesWhatWbLeaves)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    underBothProtections([&] {
        for (bool throughALink : { false, true }) {
            SCOPED_TRACE(throughALink ? "the link's target" : "the file");
            TemporaryDirectory directory;
            std::string shared = sharedFolder(directory, 01777);
            std::string theirs = directory.path() + "/theirs";
            std::filesystem::create_directory(theirs);
            ASSERT_EQ(chown(theirs.c_str(), kNobody, kNoGroup), 0);
            std::string file = shared + "/out.bin";
            writeFileBytes(file, "its own bytes");
            ASSERT_EQ(chown(file.c_str(), kNobody, kNoGroup), 0);
            ASSERT_EQ(chmod(file.c_str(), 0666), 0);
            std::string local = file;
            if (throughALink) {
                local = theirs + "/link";
                std::filesystem::create_symlink(file, local);
                ASSERT_EQ(lchown(local.c_str(), kNobody, kNoGroup), 0);
            }
            std::wstring failure;
            {
                fixture::ArmedChange removal(
                    throughALink ? "link" : "out.bin",
                    [&] { EXPECT_EQ(asNobody([&] { return std::to_string(unlink(file.c_str())); }), "0"); },
                    O_CREAT);
                FtpSession session({ "recv", "send:200 ok\r\n", "recv", "send:150 ok\r\n", "data:new bytes",
                    "send:426 aborted\r\n", "rest" });
                failure = thrownText(
                    [&] { session.client.Get(session.control, wide(local).c_str(), L"remote.txt"); });
                session.Sent();
            }
            EXPECT_EQ(std::filesystem::is_symlink(local), throughALink);
            if (throughALink) {
                EXPECT_EQ(failure, L"Error:426 get local file " + wide(local) + L", remote file remote.txt");
                EXPECT_EQ(folderNames(shared), std::vector<std::string> { "out.bin" });
                EXPECT_EQ(statOf(file).st_uid, 0u);
                EXPECT_EQ(readFileBytes(file), "");
            } else {
                EXPECT_EQ(failure, L"Error:Unable to open local file " + wide(local));
                EXPECT_EQ(folderNames(shared), std::vector<std::string> {});
            }
        }
    });
}

// A program whose standard output is appended to a file fetches to that output, by each
// name that leads to it: the file is written in place as the shell's "> NAME" writes it,
// so what the program writes afterwards follows the fetched bytes in the same file.
TEST(FtpReplacingFile, StandardOutputAppendedToAFileIsWrittenInPlaceAsTheShellWritesIt)
{
    for (const char* name : { "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1" }) {
        SCOPED_TRACE(name);
        TemporaryDirectory directory;
        std::string log = directory.path() + "/log";
        std::string reference = directory.path() + "/reference";
        std::string remote = directory.path() + "/remote";
        writeFileBytes(remote, "new bytes\n");
        writeFileBytes(log, "earlier\n");
        writeFileBytes(reference, "earlier\n");
        fixture::ProgramOutput({ "/bin/sh", "-c",
            "exec >> \"$1\"; echo middle; cat \"$2\" > \"$3\"; echo later", "sh", reference, remote, name });
        struct stat before = statOf(log);

        FtpSession session(retrSteps("new bytes\n"));
        std::string failure = fixture::runInChild(
            [&] {
                int appended = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                if (appended < 0 || dup2(appended, 1) != 1 || write(1, "middle\n", 7) != 7)
                    return std::string("no output to the log");
                std::string text = fixture::utf8(
                    thrownText([&] { session.client.Get(session.control, wide(name).c_str(), L"remote"); }));
                return write(1, "later\n", 6) == 6 ? text : std::string("no later output");
            },
            std::chrono::seconds(10))
                                  .text;
        session.Sent();
        EXPECT_EQ(failure, "(nothing thrown)");
        EXPECT_EQ(readFileBytes(log), readFileBytes(reference));
        EXPECT_EQ(readFileBytes(log), "new bytes\nlater\n");
        EXPECT_EQ(statOf(log).st_ino, before.st_ino);
        EXPECT_EQ(folderNames(directory.path()), (std::vector<std::string> { "log", "reference", "remote" }));
    }
}

namespace {

// Folders for one moment of a second user's change, built afresh for the fetch and for
// the kernel's own "wb" of the same name: a shared folder as /tmp is, the second user's
// own, and one its group may write. Descriptors it holds and programs it runs go with it.
struct Stage {
    Stage()
    {
        EXPECT_EQ(chmod(root.c_str(), 0755), 0);
        for (const char* folder : { "shared", "theirs", "group" })
            std::filesystem::create_directory(root + "/" + folder);
        EXPECT_EQ(chmod((root + "/shared").c_str(), 01777), 0);
        EXPECT_EQ(chown((root + "/theirs").c_str(), kNobody, kNoGroup), 0);
        EXPECT_EQ(chown((root + "/group").c_str(), 0, kNoGroup), 0);
        EXPECT_EQ(chmod((root + "/group").c_str(), 0775), 0);
    }
    ~Stage()
    {
        for (int fd : held)
            close(fd);
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // Something of the second user's at a path under the stage.
    void File(const std::string& at, mode_t mode = 0666) const
    {
        writeFileBytes(root + "/" + at, "its own bytes");
        EXPECT_EQ(chown((root + "/" + at).c_str(), kNobody, kNoGroup), 0);
        EXPECT_EQ(chmod((root + "/" + at).c_str(), mode), 0);
    }
    void Link(const std::string& target, const std::string& at) const
    {
        std::string text = target.starts_with("/proc") ? target : root + "/" + target;
        EXPECT_EQ(symlink(text.c_str(), (root + "/" + at).c_str()), 0);
        EXPECT_EQ(lchown((root + "/" + at).c_str(), kNobody, kNoGroup), 0);
    }
    // Held open by the fetching process at a number the stage's links can name.
    void Hold(int fd, int number)
    {
        EXPECT_EQ(dup2(fd, number), number);
        close(fd);
        held.push_back(number);
    }
    // A program of the second user's, run from its own file until the stage goes.
    void Run(const std::string& at)
    {
        running.push_back(std::make_unique<fixture::RunningProgram>(root + "/" + at, kNobody, kNoGroup));
    }
    // The second user's FIFO, held open by the fetching process as its input.
    void Fifo(const std::string& at, int number)
    {
        std::string fifo = root + "/" + at;
        EXPECT_EQ(mkfifo(fifo.c_str(), 0666), 0);
        EXPECT_EQ(chown(fifo.c_str(), kNobody, kNoGroup), 0);
        Hold(open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC), number);
    }
    // One end of a socket pair, held by the fetching process.
    void Socket(int number)
    {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        Hold(ends[0], number);
        close(ends[1]);
    }
    // Every entry under the stage (owner, mode, bytes or target), and what the FIFOs it
    // holds have been given, as text that two stages compare by.
    std::string Snapshot() const
    {
        std::string all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            std::string path = entry.path().string();
            struct stat info = statOf(path);
            all += path.substr(root.size()) + " " + std::to_string(info.st_uid) + " "
                + std::to_string(info.st_mode) + " ";
            if (S_ISREG(info.st_mode))
                all += readFileBytes(path);
            if (S_ISLNK(info.st_mode))
                all += std::filesystem::read_symlink(path).string().substr(
                    std::filesystem::read_symlink(path).string().starts_with(root) ? root.size() : 0);
            all += "\n";
        }
        for (int fd : held) {
            struct stat info { };
            char got[64] = {};
            ssize_t n = fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode) ? read(fd, got, sizeof got) : 0;
            all += "held " + std::to_string(fd) + ": "
                + std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0);
        }
        return all;
    }

    TemporaryDirectory directory;
    std::string root = directory.path();
    std::vector<int> held;
    std::vector<std::unique_ptr<fixture::RunningProgram>> running;
};

// The second user's step, from root or from a process that is that user already.
void asTheSecondUser(const std::function<void()>& step)
{
    if (geteuid() == kNobody) {
        step();
        return;
    }
    EXPECT_EQ(asNobody([&] {
        step();
        return std::string("done");
    }),
        "done");
}

} // namespace

// The second user changes the local name between the fetch's look at it and its open:
// wherever the fetch writes, the kernel's own "wb" of the same name by the same user, in
// the changed state, writes the same; where that "wb" is refused, the fetch is too, and a
// failed fetch leaves the state as it was.
TEST(FtpReplacingFile, AChangeBetweenTheLookAndTheOpenGainsNothingOverTheKernelsOwnWb)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    const int kHeld = 200;
    const int kSocket = 201;
    struct Row {
        const char* name;
        const char* local; // under the stage
        bool byTheSecondUser; // else root fetches
        std::function<void(Stage&)> build; // as root
        std::function<void(const Stage&)> change; // as the second user, at the open
    };
    auto rename = [](const Stage& stage, const char* from, const char* to, unsigned flags = 0) {
        renameat2(
            AT_FDCWD, (stage.root + "/" + from).c_str(), AT_FDCWD, (stage.root + "/" + to).c_str(), flags);
    };
    const Row kRows[] = {
        { "root's link to the second user's file in the shared folder, the file moved into its own",
            "shared/link", false,
            [](Stage& stage) {
                stage.File("shared/file");
                std::filesystem::create_symlink(stage.root + "/shared/file", stage.root + "/shared/link");
            },
            [&](const Stage& stage) { rename(stage, "shared/file", "theirs/file"); } },
        { "root's link to the second user's FIFO in the shared folder, the FIFO moved into its own",
            "shared/link", false,
            [](Stage& stage) {
                stage.Fifo("shared/fifo", kHeld);
                std::filesystem::create_symlink(stage.root + "/shared/fifo", stage.root + "/shared/link");
            },
            [&](const Stage& stage) { rename(stage, "shared/fifo", "theirs/fifo"); } },
        { "its links to a socket's descriptor and to the descriptor of its shared file, exchanged",
            "theirs/l", false,
            [](Stage& stage) {
                stage.File("shared/file");
                stage.Hold(open((stage.root + "/shared/file").c_str(), O_RDONLY | O_CLOEXEC), kHeld);
                stage.Socket(kSocket);
                stage.Link("/proc/self/fd/" + std::to_string(kSocket), "theirs/l");
                stage.Link("/proc/self/fd/" + std::to_string(kHeld), "theirs/m");
            },
            [&](const Stage& stage) { rename(stage, "theirs/l", "theirs/m", RENAME_EXCHANGE); } },
        { "its links to a socket's descriptor and to its shared FIFO, the fetch's own input, exchanged",
            "theirs/l", false,
            [](Stage& stage) {
                stage.Fifo("shared/fifo", kHeld);
                stage.Socket(kSocket);
                stage.Link("/proc/self/fd/" + std::to_string(kSocket), "theirs/l");
                stage.Link("shared/fifo", "theirs/m");
            },
            [&](const Stage& stage) { rename(stage, "theirs/l", "theirs/m", RENAME_EXCHANGE); } },
        { "root's file in the group's folder exchanged with the second user's running program", "group/tool",
            true,
            [](Stage& stage) {
                writeFileBytes(stage.root + "/group/tool", "root's tool");
                EXPECT_EQ(chmod((stage.root + "/group/tool").c_str(), 0644), 0);
                stage.Run("group/program");
            },
            [&](const Stage& stage) { rename(stage, "group/tool", "group/program", RENAME_EXCHANGE); } },
        { "the second user's running program exchanged with root's file in the group's folder", "group/tool",
            true,
            [](Stage& stage) {
                writeFileBytes(stage.root + "/group/other", "root's tool");
                EXPECT_EQ(chmod((stage.root + "/group/other").c_str(), 0644), 0);
                stage.Run("group/tool");
            },
            [&](const Stage& stage) { rename(stage, "group/tool", "group/other", RENAME_EXCHANGE); } },
        { "its file in its own folder removed", "theirs/file", false,
            [](Stage& stage) { stage.File("theirs/file"); },
            [](const Stage& stage) { unlink((stage.root + "/theirs/file").c_str()); } },
        { "its file in the shared folder removed", "shared/file", false,
            [](Stage& stage) { stage.File("shared/file"); },
            [](const Stage& stage) { unlink((stage.root + "/shared/file").c_str()); } },
    };
    const std::string kBytes = "the server's bytes";
    eachRowUnderBothProtections(kRows, [&](const Row& row) {
        auto asTheFetcher = [&](const std::function<std::string()>& work) {
            if (!row.byTheSecondUser)
                return work();
            return asNobody(work);
        };
        std::string built;
        std::string changed;
        std::string written;
        {
            Stage stage;
            row.build(stage);
            built = stage.Snapshot();
            asTheSecondUser([&] { row.change(stage); });
            changed = stage.Snapshot();
        }
        {
            Stage stage;
            row.build(stage);
            asTheSecondUser([&] { row.change(stage); });
            std::string local = stage.root + "/" + row.local;
            asTheFetcher([&] {
                // "wb" waits for a FIFO's reader, and here there is none but the fetch.
                int fd = open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
                if (fd >= 0) {
                    EXPECT_EQ(write(fd, kBytes.data(), kBytes.size()), static_cast<ssize_t>(kBytes.size()));
                    close(fd);
                }
                return std::string();
            });
            written = stage.Snapshot();
        }
        Stage stage;
        row.build(stage);
        std::string local = stage.root + "/" + row.local;
        std::string name = std::filesystem::path(local).filename().string();
        std::string failure;
        {
            FtpSession session(retrSteps(kBytes));
            fixture::ArmedChange change(
                name.c_str(), [&] { asTheSecondUser([&] { row.change(stage); }); }, O_CREAT);
            failure = asTheFetcher([&] {
                return fixture::utf8(
                    thrownText([&] { session.client.Get(session.control, wide(local).c_str(), L"remote"); }));
            });
            session.Sent();
        }
        std::string fetched = stage.Snapshot();
        if (failure == "(nothing thrown)") {
            EXPECT_EQ(fetched, written);
        } else {
            // As it was, before the change or after it.
            EXPECT_TRUE(failure.starts_with("Error:Unable to ")) << failure;
            EXPECT_TRUE(fetched == changed || fetched == built) << fetched;
        }
    });
}
