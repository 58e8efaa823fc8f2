// The FTP client against a real vsftpd on a loopback port: logins, files stored and
// fetched byte for byte, and the server's own failures.
#include "inet/ftp_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "io/stream.h"
#include "net/buffered_socket.h"
#include "support/ftp_peer.h"
#include "support/ftp_server.h"
#include "support/program_output.h"
#include "support/streams.h"
#include "support/system_user.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"

namespace {

using fixture::FtpServer;
using fixture::ProgramOutput;
using fixture::readFileBytes;
using fixture::SystemUser;
using fixture::TemporaryDirectory;
using fixture::thrownText;
using fixture::writeFileBytes;

// Widens byte by byte, one wchar_t per char with no decoding, so a UTF-8 name becomes one wide
// character per byte, as the non-ASCII test further down needs.
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string randomBytes(std::size_t n)
{
    // Seeding with the size gives the same bytes for each size on every run, so a failure repeats
    // exactly; for n = 0 the loop never runs and the result is empty.
    std::mt19937 generator(static_cast<unsigned>(n));
    std::string bytes(n, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

// A control connection to the server, greeted and logged in.
struct LoggedIn {
    // The greeting, login and type change run in this order because each reply must be read before
    // the next command is sent. The tests pass a null user and password only with the anonymous
    // server.
    LoggedIn(int port, const wchar_t* user, const wchar_t* password)
        : control(L"127.0.0.1", port, Util::TypeAscii, 16384)
    {
        // The 220 greeting is read first, or it would be taken later as the reply to USER.
        EXPECT_EQ(client.ReadResponseCode(control), 220);
        client.User(control, user, password);
        // Binary type keeps every byte as sent, which the byte-for-byte comparisons rely on.
        client.WriteCommand(control, L"TYPE I");
        EXPECT_EQ(client.ReadResponseCode(control), 200);
    }

    Util::FtpClient client;
    Util::BufferedSocket control;
};

} // namespace

TEST(FtpServer, PutThenGetGivesTheSameBytes)
{
    TemporaryDirectory directory;
    FtpServer server(directory, FtpServer::Anonymous);
    // Sizes 0, 1000 and 20 << 20, which is 20971520 bytes, cover an empty file, one small transfer
    // and one that needs many reads.
    for (std::size_t size : { std::size_t(0), std::size_t(1000), std::size_t(20) << 20 }) {
        SCOPED_TRACE(size);
        std::string bytes = randomBytes(size);
        std::string name = "file" + std::to_string(size) + ".bin";
        std::string original = directory.path() + "/" + name;
        // The local file is written under the test folder and sent under its bare name, which
        // lands in the server's anonymous folder.
        writeFileBytes(original, bytes);
        Util::FtpClient client;
        client.PutTransaction(L"127.0.0.1", server.Port(), nullptr, nullptr, wide(original).c_str(),
            wide(name).c_str(), nullptr);
        // The strings are compared with == rather than EXPECT_EQ, so a mismatch does not print up
        // to 20 MiB of bytes.
        EXPECT_TRUE(readFileBytes(server.AnonymousFolder() + "/" + name) == bytes);

        std::string fetched = directory.path() + "/fetched.bin";
        // The fetch target already holds a longer text. Get must replace it rather than write over
        // its start, so for size 0 the result is empty and not the leftover text.
        writeFileBytes(fetched, "an older copy, longer than the empty file");
        // A new session for each size, so each Get begins with its own login.
        LoggedIn session(server.Port(), nullptr, nullptr);
        session.client.Get(session.control, wide(fetched).c_str(), wide(name).c_str());
        session.client.Bye(session.control);
        EXPECT_TRUE(readFileBytes(fetched) == bytes);
    }
}

TEST(FtpServer, AMissingRemoteFileFailsAndKeepsTheLocalCopy)
{
    TemporaryDirectory directory;
    FtpServer server(directory, FtpServer::Anonymous);
    std::string local = directory.path() + "/local.txt";
    writeFileBytes(local, "keep me");
    LoggedIn session(server.Port(), nullptr, nullptr);
    // The 550 comes from vsftpd refusing RETR, and thrownText returns the text of what the client
    // threw.
    EXPECT_EQ(thrownText([&] { session.client.Get(session.control, wide(local).c_str(), L"missing.txt"); }),
        L"Error:550 RETR remote file missing.txt failed");
    // The failed Get leaves the existing local file untouched rather than truncated or deleted.
    EXPECT_EQ(readFileBytes(local), "keep me");
    session.client.Bye(session.control);
}

TEST(FtpServer, ALocalUserLogsInWithItsPasswordOnly)
{
    // Making an account and letting vsftpd switch to it needs root, so the test is skipped
    // otherwise.
    if (geteuid() != 0)
        GTEST_SKIP() << "making a local user and serving its logins need root";
    TemporaryDirectory directory;
    // The user's session runs with the user's rights and must reach its folder.
    ASSERT_EQ(chmod(directory.path().c_str(), 0711), 0);
    std::string home = directory.path() + "/home";
    std::filesystem::create_directories(home);
    SystemUser user(home);
    // The home folder is handed to the new account so its session can store files there.
    ASSERT_EQ(chown(home.c_str(), user.uid, user.gid), 0);
    FtpServer server(directory, FtpServer::LocalUsers);
    std::wstring name = wide(user.name);

    {
        // A separate connection in its own scope, closed before the good login below.
        Util::FtpClient client;
        Util::BufferedSocket control(L"127.0.0.1", server.Port(), Util::TypeAscii, 16384);
        EXPECT_EQ(client.ReadResponseCode(control), 220);
        // A wrong password gives 530, and the thrown text names the user.
        EXPECT_EQ(thrownText([&] { client.User(control, name.c_str(), L"not the password"); }),
            L"Error:530 Login failed, " + name);
    }

    std::string original = directory.path() + "/original.txt";
    writeFileBytes(original, "stored by a local user\n");
    Util::FtpClient client;
    // The local user's login lands in its home, which is where the check below finds the stored
    // file.
    client.PutTransaction(L"127.0.0.1", server.Port(), name.c_str(), wide(user.password).c_str(),
        wide(original).c_str(), L"stored.txt", L"I");
    struct stat info { };
    ASSERT_EQ(stat((home + "/stored.txt").c_str(), &info), 0);
    // The owner being the user's uid shows the file was written with that user's rights, not
    // root's.
    EXPECT_EQ(info.st_uid, user.uid);

    std::string fetched = directory.path() + "/fetched.txt";
    // The same login through LoggedIn, now with the real password.
    LoggedIn session(server.Port(), name.c_str(), wide(user.password).c_str());
    session.client.Get(session.control, wide(fetched).c_str(), L"stored.txt");
    session.client.Bye(session.control);
    EXPECT_EQ(readFileBytes(fetched), "stored by a local user\n");
}

TEST(FtpServer, ReadFileTimeReadsTheListingTheServerWrites)
{
    TemporaryDirectory directory;
    FtpServer server(directory, FtpServer::Anonymous);
    std::string old = server.AnonymousFolder() + "/old.txt";
    std::string recent = server.AnonymousFolder() + "/recent.txt";
    writeFileBytes(old, "old");
    writeFileBytes(recent, "recent");
    // An old file is listed with its year and read as one second after its midnight; a
    // recent one with its clock time, to the minute.
    ProgramOutput({ "touch", "-d", "2020-03-05 13:45:30", old });
    ProgramOutput({ "touch", "-d", "2 hours ago", recent });
    // date computes the expected epoch in the test's own time zone.
    std::istringstream expected(ProgramOutput({ "date", "-d", "2020-03-05 00:00:01", "+%s" }));
    long long oldTime = 0;
    expected >> oldTime;
    struct stat info { };
    ASSERT_EQ(stat(recent.c_str(), &info), 0);
    // Truncates to the minute, e.g. an mtime of 1000 gives 1000 - 1000 % 60 = 960.
    long long recentTime = info.st_mtime - info.st_mtime % 60;

    LoggedIn session(server.Port(), nullptr, nullptr);
    EXPECT_EQ(static_cast<long long>(session.client.ReadFileTime(session.control, L"old.txt")), oldTime);
    EXPECT_EQ(
        static_cast<long long>(session.client.ReadFileTime(session.control, L"recent.txt")), recentTime);
    // vsftpd lists nothing for a missing file: the empty line gives no time.
    EXPECT_EQ(session.client.ReadFileTime(session.control, L"missing.txt"), -1);
    session.client.Bye(session.control);
}

TEST(FtpServer, GetTransactionFetchesOnlyWhenTheRemoteCopyIsNewer)
{
    TemporaryDirectory directory;
    FtpServer server(directory, FtpServer::Anonymous);
    std::string remote = server.AnonymousFolder() + "/file.txt";
    writeFileBytes(remote, "the remote copy");
    ProgramOutput({ "touch", "-d", "2020-03-05 13:45:30", remote });
    std::string remoteTime = ProgramOutput({ "date", "-d", "2020-03-05 00:00:01", "+%s" });
    // Drops the newline that date prints after the number.
    remoteTime.pop_back();
    long long r = std::stoll(remoteTime);
    struct Row {
        std::string localTime; // "(null)" for NULL
        bool fetched;
    };
    // Local times above or equal to the remote time are not fetched, even r + 1; one second older,
    // an empty time and a null time each fetch.
    const Row kRows[] = {
        { std::to_string(r + 100), false },
        { std::to_string(r), false },
        { std::to_string(r + 1), false },
        { std::to_string(r - 1), true },
        { "", true },
        { "(null)", true },
    };
    std::string local = directory.path() + "/local.txt";
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.localTime);
        // Rewritten for each row, because a row that fetches replaces the file.
        writeFileBytes(local, "the local copy");
        std::wstring localTime = wide(row.localTime);
        Util::FtpClient client;
        std::wstring result
            = client.GetTransaction(L"127.0.0.1", server.Port(), L"", L"", wide(local).c_str(), L"file.txt",
                row.localTime == "(null)" ? nullptr : localTime.c_str(), nullptr);
        // The remote time comes back as text in every row, whether or not the file was fetched.
        EXPECT_EQ(result, wide(remoteTime));
        EXPECT_EQ(readFileBytes(local), row.fetched ? "the remote copy" : "the local copy");
    }
}

TEST(FtpServer, AServerThatNeedsNoAnonymousPasswordLogsInAtUser)
{
    TemporaryDirectory directory;
    // With no_anon_password=YES, vsftpd completes an anonymous login at USER and asks for no
    // password.
    FtpServer server(directory, FtpServer::Anonymous, "no_anon_password=YES\n");
    std::string original = directory.path() + "/original.txt";
    writeFileBytes(original, "stored without a password\n");
    Util::FtpClient client;
    client.PutTransaction(
        L"127.0.0.1", server.Port(), nullptr, nullptr, wide(original).c_str(), L"stored.txt", nullptr);
    EXPECT_EQ(readFileBytes(server.AnonymousFolder() + "/stored.txt"), "stored without a password\n");
    std::string fetched = directory.path() + "/fetched.txt";
    std::wstring time = client.GetTransaction(
        L"127.0.0.1", server.Port(), L"", L"", wide(fetched).c_str(), L"stored.txt", nullptr, nullptr);
    // The returned time is checked only against "-1", so any time read from the listing passes.
    EXPECT_NE(time, L"-1");
    EXPECT_EQ(readFileBytes(fetched), "stored without a password\n");
}

// STOR would empty the server's copy before the client learnt that it has nothing to send.
TEST(FtpServer, APutThatCannotReadItsFileOrIsRefusedLeavesTheRemoteFileAlone)
{
    TemporaryDirectory directory;
    FtpServer server(directory, FtpServer::Anonymous);
    std::string remote = server.AnonymousFolder() + "/kept.txt";
    writeFileBytes(remote, "the server's copy");
    // A local file that does not exist, so the client has nothing to upload.
    std::wstring missing = wide(directory.path() + "/missing.txt");
    Util::FtpClient client;
    EXPECT_EQ(thrownText([&] {
        client.PutTransaction(
            L"127.0.0.1", server.Port(), nullptr, nullptr, missing.c_str(), L"kept.txt", nullptr);
    }),
        L"Error:Unable to open local file " + missing);
    // The server's copy is unchanged, so STOR was never sent for the missing file.
    EXPECT_EQ(readFileBytes(remote), "the server's copy");

    std::string local = directory.path() + "/local.txt";
    writeFileBytes(local, "data");
    LoggedIn session(server.Port(), nullptr, nullptr);
    // Storing into a folder the server lacks gives 553 from STOR.
    EXPECT_EQ(thrownText(
                  [&] { session.client.Put(session.control, wide(local).c_str(), L"no-such-folder/x.txt"); }),
        L"Error:553 STOR remote file no-such-folder/x.txt failed");
    session.client.Bye(session.control);
}

TEST(FtpServer, AFetchKeepsThePrivateModeAndTheLinksOfTheLocalFolder)
{
    TemporaryDirectory directory;
    FtpServer server(directory, FtpServer::Anonymous);
    writeFileBytes(server.AnonymousFolder() + "/remote.txt", "the remote copy");
    std::string folder = directory.path() + "/local";
    std::filesystem::create_directories(folder);
    struct Row {
        const char* local;
        const char* replaced;
        mode_t mode;
    };
    // A plain file with a private mode, and a symlink whose target has its own mode; replaced
    // names the file that actually holds the data.
    const Row kRows[] = {
        { "private.txt", "private.txt", 0600 },
        { "link.txt", "target.txt", 0640 },
    };
    writeFileBytes(folder + "/private.txt", "old");
    writeFileBytes(folder + "/target.txt", "old");
    // The link target is relative, so it resolves inside the local folder.
    std::filesystem::create_symlink("target.txt", folder + "/link.txt");
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.local);
        std::string replaced = folder + "/" + row.replaced;
        // Each row sets its own mode first, so the check below shows the fetch kept that mode.
        ASSERT_EQ(chmod(replaced.c_str(), row.mode), 0);
        LoggedIn session(server.Port(), nullptr, nullptr);
        session.client.Get(session.control, wide(folder + "/" + row.local).c_str(), L"remote.txt");
        session.client.Bye(session.control);
        struct stat info { };
        ASSERT_EQ(stat(replaced.c_str(), &info), 0);
        // The 07777 mask drops the file-type bits and keeps the permission, setuid, setgid and
        // sticky bits.
        EXPECT_EQ(info.st_mode & 07777, row.mode);
        EXPECT_EQ(readFileBytes(replaced), "the remote copy");
    }
    // The link is still a link, so the fetch wrote through it instead of replacing it with a
    // regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(folder + "/link.txt"));
    // Only the three original names remain, so no extra file is left in the folder.
    EXPECT_EQ(
        fixture::folderNames(folder), (std::vector<std::string> { "link.txt", "private.txt", "target.txt" }));
}

// vsftpd reads "LIST -rt.dat" as the options of ls (reversed, by time) and lists the
// whole folder, oldest first.
TEST(FtpServer, ARemoteNameBeginningWithADashHasItsOwnTime)
{
    TemporaryDirectory directory;
    FtpServer server(directory, FtpServer::Anonymous);
    std::string dashed = server.AnonymousFolder() + "/-rt.dat";
    std::string older = server.AnonymousFolder() + "/older.txt";
    writeFileBytes(dashed, "the dashed file");
    writeFileBytes(older, "older");
    // The "--" stops touch from reading the dashed name as its own options.
    ProgramOutput({ "touch", "-d", "2021-06-07 13:00:00", "--", dashed });
    ProgramOutput({ "touch", "-d", "2019-01-02 13:00:00", older });
    std::string dashedTime = ProgramOutput({ "date", "-d", "2021-06-07 00:00:01", "+%s" });
    dashedTime.pop_back();
    std::string olderTime = ProgramOutput({ "date", "-d", "2019-01-02 00:00:01", "+%s" });
    olderTime.pop_back();

    std::string local = directory.path() + "/local.dat";
    writeFileBytes(local, "the local copy");
    // Newer than the older file, older than the dashed one: the fetch is needed.
    std::wstring localTime = wide(std::to_string(std::stoll(olderTime) + 1000));
    Util::FtpClient client;
    std::wstring result = client.GetTransaction(
        L"127.0.0.1", server.Port(), L"", L"", wide(local).c_str(), L"-rt.dat", localTime.c_str(), nullptr);
    EXPECT_EQ(result, wide(dashedTime));
    EXPECT_EQ(readFileBytes(local), "the dashed file");
}

// The name goes on the wire as its UTF-8 bytes, one character per byte.
TEST(FtpServer, ANonAsciiNameHasItsTimeAndAnUpToDateCopyIsNotFetchedAgain)
{
    TemporaryDirectory directory;
    FtpServer server(directory, FtpServer::Anonymous);
    // The name is a few bytes above 0x7f followed by ".txt".
    const std::string kName = "\xe6\x97\xa5\xe6\x9c\xac.txt";
    std::string remote = server.AnonymousFolder() + "/" + kName;
    writeFileBytes(remote, "the remote copy");
    ProgramOutput({ "touch", "-d", "2020-03-05 13:45:30", remote });
    std::string remoteTime = ProgramOutput({ "date", "-d", "2020-03-05 00:00:01", "+%s" });
    remoteTime.pop_back();

    LoggedIn session(server.Port(), nullptr, nullptr);
    // The name is widened one byte per character, so the same bytes reach the server.
    EXPECT_EQ(std::to_string(session.client.ReadFileTime(session.control, wide(kName).c_str())), remoteTime);
    session.client.Bye(session.control);

    std::string local = directory.path() + "/local.txt";
    writeFileBytes(local, "the local copy");
    Util::FtpClient client;
    // The local time equals the remote time, so this is the up-to-date case, and the local copy
    // must stay.
    std::wstring result = client.GetTransaction(L"127.0.0.1", server.Port(), L"", L"", wide(local).c_str(),
        wide(kName).c_str(), wide(remoteTime).c_str(), nullptr);
    EXPECT_EQ(result, wide(remoteTime));
    EXPECT_EQ(readFileBytes(local), "the local copy");
}
