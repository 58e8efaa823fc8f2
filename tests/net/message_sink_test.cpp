// The streaming reader over a real socket pair and real files: where a received file
// lands, the names it refuses with nothing written outside the save directory, and the
// failures of receiving a file.
#include "net/message_sink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/memory.h"
#include "core/owned_buffer.h"
#include "core/system_path.h"
#include "io/mem_stream.h"
#include "io/stream_buffer.h"
#include "net/message_source.h"
#include "support/forked_child.h"
#include "support/messages.h"
#include "support/program_output.h"
#include "support/socket_pair.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

using fixture::folderNames;
using fixture::readFileBytes;
using fixture::TemporaryDirectory;
using fixture::thrown;
using fixture::writeFileBytes;

std::string contents(const fs::path& path) { return readFileBytes(path.string()); }

// The path as the system names it.
std::string systemName(const std::wstring& path)
{
    Util::CuOwned<char> bytes(CuPathDupSystem(path.c_str()));
    return bytes.get();
}

// Every path below root, with the contents of the regular files, links not followed.
std::map<std::string, std::string> tree(const fs::path& root)
{
    std::map<std::string, std::string> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        fs::file_status status = it->symlink_status();
        found[fs::relative(it->path(), root).string()] = fs::is_regular_file(status) ? contents(it->path())
            : fs::is_symlink(status)                                                 ? "(link)"
                                                                                     : "(other)";
    }
    return found;
}

// A save directory "in" beside a directory "outside" holding one file, and the sink's
// reading of wire bytes sent through a socket pair.
class MessageSinkTest : public testing::Test {
protected:
    MessageSinkTest()
    {
        fs::create_directory(outside);
        writeFileBytes((outside / "secret").string(), "keep me");
    }

    // The sink's keys and file paths, or its failure.
    struct Received {
        fixture::Thrown failure;
        std::map<std::wstring, std::wstring> paths; // key -> file path, "(text)" or "(block)"
    };

    Received receive(const std::string& wire, const wchar_t* saveDirectory)
    {
        Received received;
        fixture::readSent(wire, [&](Util::StreamBuffer& in) {
            received.failure = thrown([&] {
                Util::MessageSink sink(&in, saveDirectory);
                for (auto entry = sink.Begin(); entry != sink.End(); ++entry) {
                    const Util::MessageEntry& value = entry->second;
                    received.paths[entry->first] = value.IsString() ? L"(text)"
                        : !value.IsFile()                           ? L"(block)"
                        : value.GetFilePath() == nullptr            ? L"(no path)"
                                                                    : value.GetFilePath();
                }
            });
        });
        return received;
    }

    Received receive(const std::string& wire) { return receive(wire, save.wstring().c_str()); }

    TemporaryDirectory temporary;
    fs::path save = fs::path(temporary.path()) / "in";
    fs::path outside = fs::path(temporary.path()) / "outside";
};

std::string fileParam(const std::string& fileName, const std::string& data)
{
    return "QMSG2.0 reply 1.0\ndoc@" + std::to_string(data.size()) + "@" + fileName + "\n" + data + ":\n";
}

} // namespace

TEST_F(MessageSinkTest, AFileLandsUnderTheSaveDirectoryAndIsKeptByNameAndFileName)
{
    Received received = receive("QMSG2.0 reply 1.0\ndoc@5@report.txt\nhello"
                                "doc:text\nblock@2\nxy:\n");
    ASSERT_EQ(received.failure.kind, "nothing") << fixture::narrow(received.failure.text);
    std::wstring path = (save / "report.txt").wstring();
    EXPECT_EQ(received.paths,
        (std::map<std::wstring, std::wstring> {
            { L"block", L"(block)" }, { L"doc", L"(text)" }, { L"doc:report.txt", path } }));
    EXPECT_EQ(contents(save / "report.txt"), "hello");
}

TEST_F(MessageSinkTest, HarmlessFileNamesLandWhereTheirComponentsSay)
{
    struct Row {
        std::string fileName;
        std::string landsAt; // below the save directory, as the system names it
    };
    const Row kRows[] = {
        { "sub/report.txt", "sub/report.txt" },
        { "a/../x", "x" },
        { "/x", "x" },
        { "./deep//er/./f", "deep/er/f" },
        { "back\\slash", "back/slash" },
        { "caf\xc3\xa9/\xe2\x82\xac.txt", "caf\xc3\xa9/\xe2\x82\xac.txt" },
        { "..x/...", "..x/..." },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.fileName);
        fs::remove_all(save);
        std::string data = fixture::rawBytes(100);
        Received received = receive(fileParam(row.fileName, data));
        ASSERT_EQ(received.failure.kind, "nothing") << fixture::narrow(received.failure.text);
        EXPECT_EQ(tree(save).count(row.landsAt), 1u);
        EXPECT_EQ(contents(save / row.landsAt), data);
        ASSERT_EQ(received.paths.size(), 1u);
        EXPECT_EQ(systemName(received.paths.begin()->second), (save / row.landsAt).string());
    }
}

// Each row plants something in the save directory, then a peer sends a file under a
// name. Nothing outside is created, emptied or followed, and no byte is written.
TEST_F(MessageSinkTest, HostileFileNamesAreRefusedWithNothingWrittenOutside)
{
    struct Row {
        std::string fileName;
        std::function<void(const fs::path& save, const fs::path& outside)> plant;
        std::wstring refused; // the path in the refusal, below the save directory or alone
        bool belowSave;
    };
    auto nothing = [](const fs::path&, const fs::path&) {};
    const Row kRows[] = {
        { "../x", nothing, L"/../x", false },
        { "a/../../x", nothing, L"/../x", false },
        { "..\\x", nothing, L"/../x", false },
        { "", nothing, L"", true },
        { ".", nothing, L"/.", true },
        { "a/..", nothing, L"", true },
        { "link/x", [](const fs::path& s, const fs::path& o) { fs::create_directory_symlink(o, s / "link"); },
            L"/link/x", true },
        { "link/deeper/x",
            [](const fs::path& s, const fs::path& o) { fs::create_directory_symlink(o, s / "link"); },
            L"/link/deeper/x", true },
        { "secret",
            [](const fs::path& s, const fs::path& o) { fs::create_symlink(o / "secret", s / "secret"); },
            L"/secret", true },
        { "hard",
            [](const fs::path& s, const fs::path& o) { fs::create_hard_link(o / "secret", s / "hard"); },
            L"/hard", true },
        { "dangling",
            [](const fs::path& s, const fs::path& o) { fs::create_symlink(o / "created", s / "dangling"); },
            L"/dangling", true },
        { "sub/dir", [](const fs::path& s, const fs::path&) { fs::create_directories(s / "sub" / "dir"); },
            L"/sub/dir", true },
        { "plain/x", [](const fs::path& s, const fs::path&) { writeFileBytes((s / "plain").string(), "p"); },
            L"/plain/x", true },
        { "fifo",
            [](const fs::path& s, const fs::path&) { ASSERT_EQ(mkfifo((s / "fifo").c_str(), 0600), 0); },
            L"/fifo", true },
        { "socket",
            [](const fs::path& s, const fs::path&) {
                ASSERT_TRUE(fixture::leaveSocketAt((s / "socket").string()));
            },
            L"/socket", true },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE("file name \"" + row.fileName + "\"");
        fs::remove_all(save);
        fs::create_directory(save);
        row.plant(save, outside);
        std::map<std::string, std::string> before = tree(temporary.path());
        Received received = receive(fileParam(row.fileName, "data!"));
        EXPECT_EQ(received.failure.kind, "BaseException");
        EXPECT_EQ(
            received.failure.text, L"Illegal path: " + (row.belowSave ? save.wstring() : L"") + row.refused);
        EXPECT_EQ(tree(temporary.path()), before);
    }
}

// A second local user who can write in the save directory plants a link to the outside
// file under the name a peer's file is about to take, and removes it again, over and
// over while files arrive: whatever the timing, the outside file keeps its bytes and
// nothing appears beside it. Each file is saved, refused, or not created in a directory
// removed under it.
TEST_F(MessageSinkTest, LinksPlantedAndRemovedWhileFilesArriveNeverLeadOutside)
{
    fs::create_directory(save);
    std::atomic<bool> done { false };
    std::thread planter([&] {
        const fs::path secret = outside / "secret";
        const std::string target = (save / "target").string();
        const std::string directory = (save / "dir").string();
        while (!done) {
            link(secret.c_str(), target.c_str());
            unlink(target.c_str());
            symlink(secret.c_str(), target.c_str());
            unlink(target.c_str());
            std::error_code ignored;
            fs::remove_all(directory, ignored);
            symlink(outside.c_str(), directory.c_str());
            unlink(directory.c_str());
        }
    });
    struct Stopper {
        std::atomic<bool>& done;
        std::thread& planter;
        ~Stopper()
        {
            done = true;
            planter.join();
        }
    } stopper { done, planter };

    const std::string data = fixture::rawBytes(4096);
    const std::string wires[] = { fileParam("target", data), fileParam("dir/target", data) };
    int saved = 0;
    int refused = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int round = 0; round < 4000 && std::chrono::steady_clock::now() < deadline; ++round) {
        const std::string& wire = wires[round % 2];
        Util::MemStream stream(reinterpret_cast<const unsigned char*>(wire.data()),
            static_cast<CuULong>(wire.size()), Util::MemStream::ModeRead, Util::TypeUTF8);
        Util::StreamBuffer in(stream, 0);
        fixture::Thrown failure = thrown([&] { Util::MessageSink sink(&in, save.wstring().c_str()); });
        if (failure.kind == "nothing")
            ++saved;
        else if (failure.text.rfind(L"Illegal path: " + save.wstring() + L"/", 0) == 0
            || failure.text.rfind(L"Could not create file: " + save.wstring() + L"/", 0) == 0)
            ++refused;
        else
            ADD_FAILURE() << fixture::narrow(failure.text);
        std::string outsideNow;
        for (const auto& [name, bytes] : tree(outside))
            outsideNow += name + (bytes == "keep me" ? ";" : " (changed);");
        ASSERT_EQ(outsideNow, "secret;") << "round " << round;
    }
    EXPECT_GT(saved, 0);
    EXPECT_GT(refused, 0);
}

// A second local user shares the save directory (sticky, as /tmp is) and tries over and
// over to take the name of a file that is saved again and again. The name always holds
// the old file or the new one, so it is never free to take, and no save is refused.
TEST_F(MessageSinkTest, ASecondUserNeverFindsTheNameOfAFileBeingReplacedFree)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    ASSERT_EQ(chmod(temporary.path().c_str(), 0755), 0);
    fs::create_directory(save);
    ASSERT_EQ(chmod(save.c_str(), 01777), 0);
    const std::string shared = (save / "shared").string();
    writeFileBytes(shared, "old");
    const fs::path signals = fs::path(temporary.path()) / "signals";
    fs::create_directory(signals);
    ASSERT_EQ(chmod(signals.c_str(), 0777), 0);
    const std::string ready = (signals / "ready").string();
    const std::string stop = (signals / "stop").string();

    fixture::ChildReport taker;
    std::thread child([&] {
        taker = fixture::runInChild(
            [&] {
                if (!fixture::becomeNobody())
                    return std::string("could not become nobody");
                close(open(ready.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
                int taken = 0;
                struct stat info;
                for (int tries = 0; tries < 100000000 && stat(stop.c_str(), &info) != 0; ++tries) {
                    int fd = open(shared.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                    if (fd >= 0) {
                        ++taken;
                        close(fd);
                        unlink(shared.c_str());
                    }
                }
                return std::to_string(taken);
            },
            std::chrono::seconds(60));
    });
    struct stat info;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (stat(ready.c_str(), &info) != 0 && std::chrono::steady_clock::now() < deadline)
        usleep(1000);

    int refused = 0;
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int round = 0; round < 2000 && std::chrono::steady_clock::now() < deadline; ++round) {
        const std::string data = "new " + std::to_string(round);
        Received received = receive(fileParam("shared", data));
        if (received.failure.kind != "nothing") {
            ++refused;
            continue;
        }
        // No ASSERT while the child runs: leaving early would leave its thread unjoined.
        const std::string found = contents(shared);
        EXPECT_EQ(found, data) << "round " << round;
        if (found != data)
            break;
    }
    writeFileBytes(stop, "");
    child.join();
    ASSERT_TRUE(taker.finished);
    EXPECT_EQ(taker.text, "0") << "times the second user took the name";
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(folderNames(save.string()), std::vector<std::string> { "shared" });
}

// A replaced file's owner, group and permission bits pass to the new one, set-id bits
// apart, also in a set-group-ID folder (which would give the new file the folder's
// group); a new one gets the mode a new file gets.
TEST_F(MessageSinkTest, AReplacedFileKeepsItsOwnerGroupAndModeButNoSetIdBit)
{
    fs::create_directory(save);
    const std::string probe = (save / "probe").string();
    close(open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    struct stat probed { };
    ASSERT_EQ(stat(probe.c_str(), &probed), 0);
    fs::remove(probe);
    const mode_t kNew = probed.st_mode & 07777;
    const uid_t kUser = geteuid();
    const gid_t kGroup = getegid();
    struct Row {
        const char* name;
        mode_t mode; // 0: nothing stands at the name
        bool othersFile; // owned by nobody:nogroup, which only root can arrange
        bool setGroupIdFolder; // the save directory 02775, in nogroup; only root can arrange
        mode_t expected;
        uid_t owner;
        gid_t group;
    };
    const Row kRows[] = {
        { "private", 0600, false, false, 0600, kUser, kGroup },
        { "group read", 0640, false, false, 0640, kUser, kGroup },
        { "world writable", 0666, false, false, 0666, kUser, kGroup },
        { "set-id bits", 06755, false, false, 0755, kUser, kGroup },
        { "set-user-ID program", 04755, false, false, 0755, kUser, kGroup },
        { "another user's", 0600, true, false, 0600, fixture::kNobody, fixture::kNoGroup },
        { "in a set-group-ID folder", 0660, false, true, 0660, kUser, kGroup },
        { "new", 0, false, false, kNew, kUser, kGroup },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        if ((row.othersFile || row.setGroupIdFolder) && geteuid() != 0)
            continue;
        ASSERT_EQ(chown(save.c_str(), kUser, row.setGroupIdFolder ? fixture::kNoGroup : kGroup), 0);
        ASSERT_EQ(chmod(save.c_str(), row.setGroupIdFolder ? 02775 : 0755), 0);
        const std::string path = (save / "f").string();
        fs::remove(path);
        if (row.mode != 0) {
            writeFileBytes(path, "old");
            ASSERT_EQ(chown(path.c_str(), row.othersFile ? fixture::kNobody : kUser,
                          row.othersFile ? fixture::kNoGroup : kGroup),
                0);
            ASSERT_EQ(chmod(path.c_str(), row.mode), 0);
        }
        Received received = receive(fileParam("f", "new"));
        ASSERT_EQ(received.failure.kind, "nothing") << fixture::narrow(received.failure.text);
        struct stat info { };
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, row.expected) << std::oct << (info.st_mode & 07777);
        EXPECT_EQ(info.st_uid, row.owner);
        EXPECT_EQ(info.st_gid, row.group);
        EXPECT_EQ(contents(path), "new");
    }
}

// nobody's file 0600 with an access list for one more user, saved again by nobody: the
// list comes with it, so its group (nogroup) gains nothing and the user it names keeps
// access.
TEST_F(MessageSinkTest, AReplacedFileKeepsItsAccessList)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "second and third users need root";
    const uid_t kNamed = 4244;
    const uid_t kThird = 4243;
    ASSERT_EQ(chmod(temporary.path().c_str(), 0755), 0);
    fs::create_directory(save);
    ASSERT_EQ(chmod(save.c_str(), 0777), 0);
    const std::string path = (save / "f").string();
    writeFileBytes(path, "old");
    ASSERT_EQ(chown(path.c_str(), fixture::kNobody, fixture::kNoGroup), 0);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    fixture::ProgramOutput({ "/usr/bin/setfacl", "-m", "u:" + std::to_string(kNamed) + ":rw", path });
    const std::string listBefore = fixture::ProgramOutput({ "/usr/bin/getfacl", "-cp", path });

    fixture::ChildReport saved = fixture::runInChild(
        [&] {
            if (!fixture::becomeNobody())
                return std::string("could not become nobody");
            return fixture::narrow(receive(fileParam("f", "new")).failure.text);
        },
        std::chrono::seconds(10));
    EXPECT_EQ(saved.text, "");
    EXPECT_EQ(contents(path), "new");
    EXPECT_EQ(fixture::ProgramOutput({ "/usr/bin/getfacl", "-cp", path }), listBefore);
    // Opens the file as the user given, in nogroup.
    auto opensAs = [&](uid_t user, int flags) {
        return fixture::runInChild(
            [&] {
                bool became = setgroups(0, nullptr) == 0
                    && setresgid(fixture::kNoGroup, fixture::kNoGroup, fixture::kNoGroup) == 0
                    && setresuid(user, user, user) == 0;
                int fd = became ? open(path.c_str(), flags | O_CLOEXEC) : -1;
                if (fd >= 0)
                    close(fd);
                return std::string(!became ? "not that user" : fd >= 0 ? "opened" : "refused");
            },
            std::chrono::seconds(10))
            .text;
    };
    EXPECT_EQ(opensAs(kThird, O_RDONLY), "refused") << "a member of the file's group";
    EXPECT_EQ(opensAs(kNamed, O_RDWR), "opened") << "the user the list names";
}

// In a folder other users may write, one of them renames the temporary away while the
// file arrives and puts a file of theirs under its name: the save fails, and the name
// keeps the old file.
TEST_F(MessageSinkTest, ATemporaryTakenWhileTheFileArrivesFailsTheSave)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    ASSERT_EQ(chmod(temporary.path().c_str(), 0755), 0);
    fs::create_directory(save);
    ASSERT_EQ(chmod(save.c_str(), 0777), 0);
    const std::string path = (save / "f").string();
    writeFileBytes(path, "old");
    const std::string data(5000, 'n');
    const std::string wire = fileParam("f", data);
    const std::size_t half = wire.size() - data.size() / 2;
    std::string taken;
    fixture::Thrown failure;
    fixture::overSocketPair(
        [&](Util::StreamBuffer& out) {
            out.WriteBinary(wire.data(), static_cast<CuLong>(half));
            out.Flush();
            std::string written;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (written.empty() && std::chrono::steady_clock::now() < deadline) {
                for (const std::string& name : folderNames(save.string())) {
                    if (name.find(".part-") != std::string::npos)
                        written = (save / name).string();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            taken = fixture::runInChild(
                [&] {
                    if (!fixture::becomeNobody())
                        return std::string("could not become nobody");
                    if (written.empty() || rename(written.c_str(), (written + ".away").c_str()) != 0)
                        return std::string("could not rename");
                    writeFileBytes(written, "theirs");
                    return std::string("taken");
                },
                std::chrono::seconds(10))
                        .text;
            out.WriteBinary(wire.data() + half, static_cast<CuLong>(wire.size() - half));
            out.Flush();
        },
        [&](Util::StreamBuffer& in) {
            failure = thrown([&] { Util::MessageSink sink(&in, save.wstring().c_str()); });
        });
    EXPECT_EQ(taken, "taken");
    EXPECT_EQ(failure.kind, "BaseException");
    EXPECT_EQ(failure.text, L"Could not create file: " + fs::path(path).wstring());
    EXPECT_EQ(contents(path), "old");
}

TEST_F(MessageSinkTest, TheSaveDirectoryAndTheDirectoriesOfANameAreMadeWhenMissing)
{
    save /= "not/yet";
    Received received = receive(fileParam("a/b/c.txt", "abc"));
    ASSERT_EQ(received.failure.kind, "nothing") << fixture::narrow(received.failure.text);
    EXPECT_EQ(contents(save / "a/b/c.txt"), "abc");
}

TEST_F(MessageSinkTest, AnEmptyFileIsClosedOnDiskAndItsEntryHasNoPath)
{
    Received received = receive(fileParam("empty", ""));
    ASSERT_EQ(received.failure.kind, "nothing") << fixture::narrow(received.failure.text);
    EXPECT_EQ(received.paths, (std::map<std::wstring, std::wstring> { { L"doc:empty", L"(no path)" } }));
    EXPECT_TRUE(fs::is_regular_file(save / "empty"));
    EXPECT_EQ(fs::file_size(save / "empty"), 0u);
}

TEST_F(MessageSinkTest, AKeyReceivedTwiceKeepsTheLaterFile)
{
    Received received = receive("QMSG2.0 reply 1.0\ndoc@6@f\nfirst!doc@3@f\n2nd:\n");
    ASSERT_EQ(received.failure.kind, "nothing") << fixture::narrow(received.failure.text);
    EXPECT_EQ(received.paths.size(), 1u);
    EXPECT_EQ(contents(save / "f"), "2nd");
}

TEST_F(MessageSinkTest, WithoutASaveDirectoryOnlyFileParametersFail)
{
    for (const wchar_t* none : { static_cast<const wchar_t*>(nullptr), L"" }) {
        Received plain = receive("QMSG2.0 reply 1.0\nt:v\nb@2\nxy:\n", none);
        EXPECT_EQ(plain.failure.kind, "nothing");
        EXPECT_EQ(plain.paths.size(), 2u);
        Received file = receive(fileParam("f", "abc"), none);
        EXPECT_EQ(file.failure.kind, "MessageException");
        EXPECT_EQ(file.failure.text, L"No file param path supplied to save incoming file to");
    }
    // The reader checks the length first, then the sink the name, then the save directory.
    EXPECT_EQ(receive(fileParam("../f", "abc"), nullptr).failure.text, L"Illegal path: /../f");
    EXPECT_EQ(receive("QMSG2.0 reply 1.0\ndoc@-1@f\n:\n", nullptr).failure.text, L"Illegal block size");
}

TEST_F(MessageSinkTest, AFileCutShortStaysOnDiskAsFarAsItCame)
{
    Received received = receive("QMSG2.0 reply 1.0\ndoc@10@f\nabc");
    EXPECT_EQ(received.failure.kind, "BaseException");
    EXPECT_EQ(received.failure.text, L"Message read failed at byte 3 of 10.");
    EXPECT_EQ(contents(save / "f"), "abc");
    EXPECT_EQ(folderNames(save.string()), std::vector<std::string> { "f" });
}

// The size limit for files makes write stop short and then fail, as a full disk does.
TEST_F(MessageSinkTest, AFileThatCannotBeWrittenWholeFailsTheMessage)
{
    struct Limit {
        rlimit old;
        void (*oldHandler)(int);
        Limit()
        {
            getrlimit(RLIMIT_FSIZE, &old);
            oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = old;
            small.rlim_cur = 1000;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        ~Limit()
        {
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
        }
    };
    Received received;
    {
        Limit limit;
        received = receive(fileParam("big", fixture::rawBytes(5000)));
    }
    EXPECT_EQ(received.failure.kind, "MessageException");
    EXPECT_EQ(received.failure.text, L"Could not write file: " + (save / "big").wstring());
    EXPECT_EQ(folderNames(save.string()), std::vector<std::string> { "big" });
}

TEST_F(MessageSinkTest, TheGettersTreatAFileValueAsNoText)
{
    fixture::readSent("QMSG2.0 reply 1.0\ndoc@1@f\nxdoc:12\nb@2\nxy:\n", [&](Util::StreamBuffer& in) {
        Util::MessageSink sink(&in, save.wstring().c_str());
        EXPECT_STREQ(sink.GetCommand(), L"reply");
        EXPECT_EQ(sink.GetCommandMajorVersion(), 1u);
        EXPECT_EQ(sink.GetParam(L"doc:f"), nullptr);
        EXPECT_EQ(sink.GetParamAsInt(L"doc:f", 7), 7);
        EXPECT_EQ(sink.GetParamAsInt(L"doc", 7), 12);
        EXPECT_EQ(sink.GetParamAsDouble(L"doc", 7), 12.0);
        EXPECT_TRUE(sink.GetParamAsFlag(L"doc", false));
        EXPECT_EQ(sink.Find(L"missing"), sink.End());
        CuLong length = 0;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink.GetParamAsBlock(L"b", length)), 2), "xy");
        unsigned char* taken = sink.GetParamAsBlockPtr(L"b", length);
        EXPECT_EQ(length, 2);
        CuFree(taken);
    });
}

// The writer and the reader back to back: a file of many pieces as the writer sends it.
TEST_F(MessageSinkTest, WhatTheStreamingWriterSendsTheReaderSaves)
{
    const std::string data = fixture::rawBytes(300000);
    fixture::overSocketPair(
        [&](Util::StreamBuffer& out) {
            Util::MessageSource source(&out, L"Upload", 1, 0);
            source.AddParam(L"note", L"two files");
            for (const wchar_t* fileName : { L"one.bin", L"sub/two.bin" }) {
                source.AddFileParamHeader(L"file", fileName, static_cast<CuLong>(data.size()));
                for (std::size_t at = 0; at < data.size(); at += 70001)
                    source.WriteParamData(data.data() + at,
                        static_cast<CuLong>(std::min<std::size_t>(70001, data.size() - at)));
            }
        },
        [&](Util::StreamBuffer& in) {
            Util::MessageSink sink(&in, save.wstring().c_str());
            EXPECT_STREQ(sink.GetCommand(), L"Upload");
            EXPECT_STREQ(sink.GetParam(L"note"), L"two files");
            EXPECT_STREQ(sink.Find(L"file:sub/two.bin")->second.GetFilePath(),
                (save / "sub/two.bin").wstring().c_str());
        });
    EXPECT_TRUE(contents(save / "one.bin") == data);
    EXPECT_TRUE(contents(save / "sub/two.bin") == data);
}
