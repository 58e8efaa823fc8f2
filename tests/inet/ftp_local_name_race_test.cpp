// A second local user changing the local name of an FTP fetch while root fetches to it,
// again and again: links planted at the name or above it, a file exchanged with a link,
// a file exchanged with a FIFO. The fetch may fail, but never writes or makes a file
// where the kernel's own open of the name would not, and never waits.
#include "inet/ftp_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/forked_child.h"
#include "support/ftp_peer.h"
#include "support/kernel_setting.h"
#include "support/repeated_step.h"
#include "support/running_program.h"
#include "support/streams.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"
#include "support/utf8_text.h"

namespace {

using fixture::eachRowUnderBothProtections;
using fixture::folderNames;
using fixture::FtpSession;
using fixture::RepeatedStep;
using fixture::StockProtections;
using fixture::TemporaryDirectory;
using fixture::thrownText;
using fixture::underBothProtections;
using fixture::wide;

// Enough tries that a race won now and then is seen.
const int kTries = 300;

// One peer for every try: each serves one RETR. Where the local file cannot be opened,
// the fetch ends before it reads the server's "226", which is read here for the next.
class Fetches {
public:
    explicit Fetches(int count)
        : session(steps(count))
    {
    }
    Fetches(const Fetches&) = delete;
    Fetches& operator=(const Fetches&) = delete;

    std::string Fetch(const std::string& local)
    {
        std::string failure = fixture::utf8(
            thrownText([&] { session.client.Get(session.control, wide(local).c_str(), L"remote.bin"); }));
        if (failure.starts_with("Error:Unable to open local file"))
            session.client.ReadResponseCode(session.control);
        return failure;
    }

private:
    static std::vector<std::string> steps(int count)
    {
        // One RETR's steps without the "rest" that ends them.
        std::vector<std::string> one = fixture::retrSteps("the server's bytes");
        one.pop_back();
        std::vector<std::string> all;
        for (int n = 0; n < count; ++n)
            all.insert(all.end(), one.begin(), one.end());
        all.push_back("rest");
        return all;
    }

    FtpSession session;
};

// A shared folder as /tmp is (root's, sticky, any user may write), a folder of root's
// that no fetch to the shared one may reach, and a folder of the second user's own.
struct Folders {
    Folders()
    {
        EXPECT_EQ(chmod(directory.path().c_str(), 0755), 0);
        std::filesystem::create_directory(shared);
        EXPECT_EQ(chmod(shared.c_str(), 01777), 0);
        std::filesystem::create_directory(rootsOwn);
        std::filesystem::create_directory(theirs);
        EXPECT_EQ(chown(theirs.c_str(), fixture::kNobody, fixture::kNoGroup), 0);
    }
    TemporaryDirectory directory;
    std::string shared = directory.path() + "/shared";
    std::string rootsOwn = directory.path() + "/roots-own";
    std::string theirs = directory.path() + "/theirs";
};

// A link of the second user's.
void nobodysLink(const std::string& target, const std::string& name)
{
    symlink(target.c_str(), name.c_str());
    lchown(name.c_str(), fixture::kNobody, fixture::kNoGroup);
}

// The second user blocked in opening its FIFO for reading, in a forked child killed by
// its process id when the object goes (or by the kernel, when the test's process ends
// first). Once released, it tells the first byte it read, or "end" when its writer wrote
// nothing.
class BlockedReader {
public:
    explicit BlockedReader(const std::string& fifo)
    {
        if (pipe2(report, O_CLOEXEC) != 0)
            return;
        pid = fork();
        if (pid != 0) {
            waitUntilBlocked();
            return;
        }
        char first = 0;
        pid_t parent = getppid();
        int fd = fixture::becomeNobody() && prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent
            ? open(fifo.c_str(), O_RDONLY | O_CLOEXEC)
            : -1;
        std::string told = fd < 0 ? "not opened" : read(fd, &first, 1) == 1 ? std::string(1, first) : "end";
        (void)!write(report[1], told.data(), told.size());
        // The FIFO stays open until the reader is killed: where the kernel lets a fetch
        // open it, the fetch must not write into a FIFO its reader has just left, which
        // would end the run with SIGPIPE. What it writes fits the pipe's buffer.
        for (;;)
            pause();
    }
    ~BlockedReader()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int end : report) {
            if (end >= 0)
                close(end);
        }
    }
    BlockedReader(const BlockedReader&) = delete;
    BlockedReader& operator=(const BlockedReader&) = delete;

    // What the reader told once released, waiting a minute at most for it; "" when it
    // told nothing.
    std::string Told()
    {
        char told[32] = {};
        pollfd waiting { report[0], POLLIN, 0 };
        if (poll(&waiting, 1, 60000) != 1)
            return "";
        ssize_t n = read(report[0], told, sizeof told);
        return std::string(told, n > 0 ? static_cast<std::size_t>(n) : 0);
    }

private:
    // Returns once the reader sleeps in its open, waiting for a writer, or has told that
    // it could not open (or after a minute at most): the second user's moves start after
    // this, and a reader that came to the name only after one would find nothing there.
    void waitUntilBlocked() const
    {
        std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
        for (int look = 0; look < 60000 && pid > 0; ++look) {
            pollfd told { report[0], POLLIN, 0 };
            if (fixture::readFileBytes(wchan) == "wait_for_partner" || poll(&told, 1, 0) != 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    int report[2] = { -1, -1 };
    pid_t pid = -1;
};

// The second user's FIFO, or file holding "its own bytes", at path, which any user may
// write.
void theirsAt(const std::string& path, bool fifo)
{
    if (fifo) {
        EXPECT_EQ(mkfifo(path.c_str(), 0666), 0);
    } else {
        fixture::writeFileBytes(path, "its own bytes");
    }
    EXPECT_EQ(chmod(path.c_str(), 0666), 0);
    EXPECT_EQ(chown(path.c_str(), fixture::kNobody, fixture::kNoGroup), 0);
}

// Whether the kernel refuses root's own open of the name as "wb" opens it, while no
// reader waits.
bool wbRefused(const std::string& name)
{
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    bool refused = fd < 0 && errno == EACCES;
    if (fd >= 0)
        close(fd);
    return refused;
}

// The second user's FIFO or file at path, which no fetch was to open: the reader blocked
// on the FIFO was never released, and reads what the test now writes; the file keeps its
// bytes.
void expectUntouched(const std::string& path, bool fifo, BlockedReader* reader)
{
    if (!fifo) {
        EXPECT_EQ(fixture::readFileBytes(path), "its own bytes");
        return;
    }
    int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(writer, 0) << "the reader was released before";
    if (writer >= 0) {
        EXPECT_EQ(write(writer, "T", 1), 1);
        close(writer);
    }
    EXPECT_EQ(reader->Told(), "T");
}

} // namespace

TEST(FtpLocalNameRace, ASecondUsersLinkIsFollowedOnlyWhereTheKernelWouldFollowIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    struct Row {
        const char* name;
        const char* local; // in the shared folder
        // Before each try, as root: what the second user holds at the start.
        std::function<void(const Folders&)> prepare;
        // Repeated by the second user meanwhile.
        std::function<void(const Folders&)> attack;
        // The attack's state in which its link is in place.
        std::function<void(const Folders&)> linked;
    };
    const Row kRows[] = {
        { "a link at the name, coming and going", "out.bin", [](const Folders&) {},
            [](const Folders& at) {
                if (symlink((at.rootsOwn + "/pwned").c_str(), (at.shared + "/out.bin").c_str()) == 0)
                    unlink((at.shared + "/out.bin").c_str());
            },
            [](const Folders& at) { nobodysLink(at.rootsOwn + "/pwned", at.shared + "/out.bin"); } },
        { "a link above the name, coming and going", "sub/out.bin", [](const Folders&) {},
            [](const Folders& at) {
                if (symlink(at.rootsOwn.c_str(), (at.shared + "/sub").c_str()) == 0)
                    unlink((at.shared + "/sub").c_str());
            },
            [](const Folders& at) { nobodysLink(at.rootsOwn, at.shared + "/sub"); } },
        { "a file of its own exchanged with its link", "out.bin",
            [](const Folders& at) {
                std::string file = at.shared + "/out.bin";
                fixture::writeFileBytes(file, "its own bytes");
                EXPECT_EQ(chown(file.c_str(), fixture::kNobody, fixture::kNoGroup), 0);
                EXPECT_EQ(chmod(file.c_str(), 0666), 0);
                nobodysLink(at.rootsOwn + "/pwned", at.shared + "/other");
            },
            [](const Folders& at) {
                renameat2(AT_FDCWD, (at.shared + "/out.bin").c_str(), AT_FDCWD,
                    (at.shared + "/other").c_str(), RENAME_EXCHANGE);
            },
            [](const Folders& at) {
                renameat2(AT_FDCWD, (at.shared + "/out.bin").c_str(), AT_FDCWD,
                    (at.shared + "/other").c_str(), RENAME_EXCHANGE);
            } },
    };
    eachRowUnderBothProtections(kRows, [&](const Row& row) {
        // Where root's own "wb" of the name follows the link into root's folder, the
        // fetch may follow it too.
        bool followedByTheKernel = false;
        {
            Folders reference;
            row.prepare(reference);
            row.linked(reference);
            std::string local = reference.shared + "/" + row.local;
            int fd = open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
            if (fd >= 0)
                close(fd);
            followedByTheKernel = !folderNames(reference.rootsOwn).empty();
        }
        Folders folders;
        std::string local = folders.shared + "/" + row.local;
        RepeatedStep attacker(
            [&] {
                row.attack(folders);
                return true;
            },
            true);
        Fetches fetches(kTries);
        for (int attempt = 0; attempt < kTries; ++attempt) {
            for (const std::string& name : folderNames(folders.shared))
                std::filesystem::remove(folders.shared + "/" + name);
            row.prepare(folders);
            std::string failure = fetches.Fetch(local);
            if (!followedByTheKernel) {
                ASSERT_EQ(folderNames(folders.rootsOwn), std::vector<std::string> {})
                    << "try " << attempt << " reached root's folder; the fetch said: " << failure;
            }
            if (failure != "(nothing thrown)") {
                ASSERT_TRUE(failure.starts_with("Error:Unable to ")) << failure;
            }
        }
    });
}

// The kernel follows root's own link in a shared folder; so does the fetch, and the link
// stays.
TEST(FtpLocalNameRace, RootsOwnLinkInASharedFolderIsFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the protections of shared folders bind root";
    StockProtections protections;
    if (!protections.Set())
        GTEST_SKIP() << "the kernel's protections cannot be set here";
    Folders folders;
    std::string target = folders.rootsOwn + "/real.bin";
    fixture::writeFileBytes(target, "the old bytes");
    std::string local = folders.shared + "/out.bin";
    std::filesystem::create_symlink(target, local);
    EXPECT_EQ(Fetches(1).Fetch(local), "(nothing thrown)");
    EXPECT_EQ(fixture::readFileBytes(target), "the server's bytes");
    EXPECT_EQ(std::filesystem::read_symlink(local).string(), target);
    EXPECT_EQ(folderNames(folders.rootsOwn), std::vector<std::string> { "real.bin" });
}

// nobody fetches over a file it may write in a folder it may not (so the file is written
// in place) while the folder's owner exchanges the file with a FIFO: no fetch waits for a
// reader.
TEST(FtpLocalNameRace, AFileExchangedWithAFifoNeverMakesTheFetchWait)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    underBothProtections([&] {
        TemporaryDirectory directory;
        ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0);
        std::string local = directory.path() + "/local.bin";
        std::string fifo = directory.path() + "/fifo";
        fixture::writeFileBytes(local, "the old bytes");
        ASSERT_EQ(chmod(local.c_str(), 0666), 0);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
        ASSERT_EQ(chmod(fifo.c_str(), 0666), 0);
        RepeatedStep owner(
            [&] {
                renameat2(AT_FDCWD, local.c_str(), AT_FDCWD, fifo.c_str(), RENAME_EXCHANGE);
                return true;
            },
            false);
        Fetches fetches(kTries);
        fixture::ChildReport tries = fixture::runInChild(
            [&] {
                if (!fixture::becomeNobody())
                    return std::string("not nobody");
                for (int attempt = 0; attempt < kTries; ++attempt) {
                    std::string failure = fetches.Fetch(local);
                    if (failure != "(nothing thrown)"
                        && failure != "Error:Unable to open local file " + local)
                        return "try " + std::to_string(attempt) + ": " + failure;
                }
                return std::string("done");
            },
            std::chrono::seconds(120));
        EXPECT_TRUE(tries.finished) << "a fetch waited";
        EXPECT_EQ(tries.text, "done");
    });
}

// The second user's own file comes and goes at the name, or as the target of its link,
// while root fetches: the open that asks what "wb" asks may find the name empty and make
// a file there; a fetch that fails never leaves one of root's.
TEST(FtpLocalNameRace, AFailedFetchLeavesNothingOfRootsWhereTheSecondUsersFileCameAndWent)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    struct Row {
        const char* name;
        bool throughALink; // the name is the second user's link, in its own folder, to the file
    };
    const Row kRows[] = { { "its file at the name", false }, { "its link's target", true } };
    eachRowUnderBothProtections(kRows, [&](const Row& row) {
        Folders folders;
        std::string file = folders.shared + "/out.bin";
        std::string local = file;
        if (row.throughALink) {
            local = folders.theirs + "/link";
            nobodysLink(file, local);
        }
        RepeatedStep attacker(
            [&] {
                int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd >= 0) {
                    fchmod(fd, 0666);
                    close(fd);
                    unlink(file.c_str());
                }
                return true;
            },
            true);
        Fetches fetches(kTries);
        for (int attempt = 0; attempt < kTries; ++attempt) {
            // What a fetch that succeeded left goes before the next.
            for (const std::string& name : folderNames(folders.shared))
                std::filesystem::remove(folders.shared + "/" + name);
            std::string failure = fetches.Fetch(local);
            if (failure == "(nothing thrown)")
                continue;
            ASSERT_TRUE(failure.starts_with("Error:Unable to ")) << failure;
            for (const std::string& name : folderNames(folders.shared)) {
                struct stat info { };
                if (lstat((folders.shared + "/" + name).c_str(), &info) == 0) {
                    ASSERT_NE(info.st_uid, 0u) << "try " << attempt << " left " << name << ": " << failure;
                }
            }
        }
    });
}

// Two links of the second user's, in its own folder, exchanged again and again while root
// fetches to one: one leads through a descriptor's link to a socket that root holds, the
// other to the second user's FIFO, or file, in a shared folder, which root's fetch holds
// open as its input. Where the kernel refuses root's own "wb" of that FIFO or file, no
// fetch opens it: the reader blocked on the FIFO is never released, and the file sees no
// open.
TEST(FtpLocalNameRace, LinksExchangedBetweenADescriptorAndASharedFileReachNothingTheKernelRefuses)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    underBothProtections([&] {
        for (bool fifo : { true, false }) {
            SCOPED_TRACE(fifo ? "a FIFO" : "a file");
            Folders folders;
            std::string target = folders.shared + "/theirs";
            theirsAt(target, fifo);
            bool refused = wbRefused(target);
            // The fetch holds the target as its input.
            int input = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(input, 0);
            int socket[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socket), 0);
            std::string l = folders.theirs + "/l";
            std::string m = folders.theirs + "/m";
            nobodysLink("/proc/self/fd/" + std::to_string(socket[0]), l);
            nobodysLink(target, m);
            int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(
                inotify_add_watch(watch, target.c_str(), IN_OPEN | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE),
                0);
            std::optional<BlockedReader> reader;
            if (fifo)
                reader.emplace(target);
            {
                RepeatedStep attacker(
                    [&] {
                        renameat2(AT_FDCWD, l.c_str(), AT_FDCWD, m.c_str(), RENAME_EXCHANGE);
                        return true;
                    },
                    true);
                Fetches fetches(kTries);
                for (int attempt = 0; attempt < kTries; ++attempt) {
                    std::string failure = fetches.Fetch(l);
                    if (failure != "(nothing thrown)") {
                        ASSERT_TRUE(failure.starts_with("Error:Unable to ")) << failure;
                    }
                }
            }
            char events[4096];
            bool opened = read(watch, events, sizeof events) > 0;
            close(watch);
            if (refused) {
                EXPECT_FALSE(opened) << "a fetch opened the second user's " << (fifo ? "FIFO" : "file");
                expectUntouched(target, fifo, reader ? &*reader : nullptr);
            }
            close(socket[0]);
            close(socket[1]);
            close(input);
        }
    });
}

// Root's own link in the shared folder leads to the second user's FIFO, or file, there,
// which that user moves into its own folder and back again and again while root fetches
// through the link. The kernel's own "wb" of the link by root, in each state, is refused
// or makes a new file of root's in the shared folder: where it is refused, no fetch opens
// the second user's FIFO or file, wherever it is at the moment.
TEST(FtpLocalNameRace, TheSecondUsersFileMovedAwayFromRootsLinkNeverTakesTheFetchedBytes)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    underBothProtections([&] {
        for (bool fifo : { true, false }) {
            SCOPED_TRACE(fifo ? "a FIFO" : "a file");
            Folders folders;
            std::string target = folders.shared + "/theirs";
            std::string away = folders.theirs + "/theirs";
            std::string link = folders.shared + "/link";
            theirsAt(target, fifo);
            std::filesystem::create_symlink(target, link);
            // While the file is in its place: moved away, "wb" makes a file of root's.
            bool refused = wbRefused(link);
            std::optional<BlockedReader> reader;
            if (fifo)
                reader.emplace(target);
            {
                // The way back fails while a fetch has made a file of root's at the name; the
                // next step takes it, once the test has removed that file.
                RepeatedStep attacker(
                    [&] {
                        rename(target.c_str(), away.c_str());
                        rename(away.c_str(), target.c_str());
                        return true;
                    },
                    true);
                Fetches fetches(kTries);
                for (int attempt = 0; attempt < kTries; ++attempt) {
                    // What a fetch made in the second user's absence goes before the next.
                    struct stat made { };
                    if (lstat(target.c_str(), &made) == 0 && made.st_uid == 0)
                        unlink(target.c_str());
                    std::string failure = fetches.Fetch(link);
                    if (failure != "(nothing thrown)") {
                        ASSERT_TRUE(failure.starts_with("Error:Unable to ")) << failure;
                    }
                }
            }
            if (refused)
                expectUntouched(
                    std::filesystem::exists(away) ? away : target, fifo, reader ? &*reader : nullptr);
        }
    });
}

// The second user, in a folder its group may write, fetches to root's 0644 file while it
// exchanges that file with a program of its own that runs: its own "wb" of the name is
// refused in every state (root's file is not its to write, the program is busy). A fetch
// may replace the program, which is the user's to write, but never writes root's file and
// never replaces it as a file it may write: whatever holds the fetched bytes has the
// program's mode. (The user may rename over root's file in that folder itself, so the
// exchange just before a rename that meant the program gains it nothing.)
TEST(FtpLocalNameRace, ARunningProgramExchangedWithRootsFileOnlyEverHasTheProgramReplaced)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    underBothProtections([&] {
        TemporaryDirectory directory;
        ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0);
        std::string folder = directory.path() + "/group";
        std::filesystem::create_directory(folder);
        ASSERT_EQ(chown(folder.c_str(), 0, fixture::kNoGroup), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0775), 0);
        std::string tool = folder + "/tool";
        std::string program = folder + "/program";
        fixture::writeFileBytes(tool, "root's tool");
        ASSERT_EQ(chmod(tool.c_str(), 0644), 0);
        int held = open(tool.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        fixture::RunningProgram running(program, fixture::kNobody, fixture::kNoGroup);
        {
            RepeatedStep attacker(
                [&] {
                    renameat2(AT_FDCWD, tool.c_str(), AT_FDCWD, program.c_str(), RENAME_EXCHANGE);
                    return true;
                },
                true);
            Fetches fetches(kTries);
            fixture::ChildReport tries = fixture::runInChild(
                [&] {
                    if (!fixture::becomeNobody())
                        return std::string("not nobody");
                    for (int attempt = 0; attempt < kTries; ++attempt) {
                        std::string failure = fetches.Fetch(tool);
                        if (failure != "(nothing thrown)" && !failure.starts_with("Error:Unable to "))
                            return "try " + std::to_string(attempt) + ": " + failure;
                    }
                    return std::string("done");
                },
                std::chrono::seconds(120));
            EXPECT_EQ(tries.text, "done");
        }
        char bytes[32] = {};
        EXPECT_EQ(pread(held, bytes, sizeof bytes, 0), 11);
        EXPECT_EQ(std::string(bytes), "root's tool");
        close(held);
        for (const std::string& name : folderNames(folder)) {
            std::string path = folder + "/" + name;
            if (fixture::readFileBytes(path) == "the server's bytes") {
                struct stat info { };
                EXPECT_EQ(lstat(path.c_str(), &info), 0);
                EXPECT_EQ(info.st_mode & 07777, 0755u) << name;
            }
        }
    });
}
