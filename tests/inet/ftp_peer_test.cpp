// The FTP client against scripted peers, for what a real server will not send: reply
// forms, exact command bytes, refused arguments, a data connection from a stranger,
// transfers cut off in the middle, and a fetch short of descriptors.
#include "inet/ftp_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "io/stream.h"
#include "net/buffered_socket.h"
#include "support/forked_child.h"
#include "support/ftp_peer.h"
#include "support/open_descriptors.h"
#include "support/python_peer.h"
#include "support/random_bytes.h"
#include "support/streams.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"
#include "support/thread_state.h"

namespace {

using fixture::randomBytes;
using fixture::readFileBytes;
using fixture::TemporaryDirectory;
using fixture::thrownText;
using fixture::writeFileBytes;

using fixture::folderNames;
using fixture::FtpPeer;
using Session = fixture::FtpSession;

// Each char becomes one wchar_t of the same value. That keeps the ASCII paths and texts used here
// unchanged.
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Each wchar_t is cut to a char. Thrown texts are compared in this form, and the texts checked
// here are ASCII.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

} // namespace

// Each row is a whole control stream from a fresh peer, read by one ReadResponseCode call on a new
// socket. No bytes from one row can reach the next.
TEST(FtpReply, CodesAndMultiLineRepliesAsThePeerSendsThem)
{
    // Either code holds the value ReadResponseCode must return, or, when it is 0, failure holds
    // the exact text it must throw.
    struct Row {
        const char* bytes;
        CuLong code; // 0: the text below is thrown
        const wchar_t* failure;
    };
    // "010" is read as decimal 10, not as octal. A code with neither a space nor a dash after it
    // is refused, yet its digits still appear in the text ("220", "220x"). "+22", "0x1" and an
    // empty stream are refused with 0. A multi-line reply ends only at a line that starts with its
    // own code and a space, so the indented " 230" does not end it. A last line with no line end
    // still counts. A reply that stops before that line throws with its code.
    const Row kRows[] = {
        { "220 Service ready\r\n", 220, nullptr },
        { "331 LF alone\n", 331, nullptr },
        { "010 read as decimal\r\n", 10, nullptr },
        { "230-Welcome\r\n230-more\r\nplain text\r\n 230 indented\r\n230 done\r\n", 230, nullptr },
        { "230-Welcome\r\n230 done without a line end", 230, nullptr },
        { "220\r\n", 0, L"Error:220 Unknown FTP response" },
        { "220x\r\n", 0, L"Error:220 Unknown FTP response" },
        { "+22 signed\r\n", 0, L"Error:0 Unknown FTP response" },
        { "0x1 hex\r\n", 0, L"Error:0 Unknown FTP response" },
        { "", 0, L"Error:0 Unknown FTP response" },
        { "230-Welcome\r\n230-and then the end\r\n", 0, L"Error:230 FTP reply ended before its last line" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.bytes);
        // The row's bytes reach the peer hex-encoded, so CR, LF and any other byte survive its
        // argument list.
        fixture::PythonPeer peer({ "send", fixture::toHex(row.bytes), "5" });
        // Opens the control connection to the peer on loopback, reading in ASCII mode through a
        // 16384-byte buffer.
        Util::BufferedSocket control(L"127.0.0.1", peer.port, Util::TypeAscii, 16384);
        Util::FtpClient client;
        // A non-zero code means the row must parse. A zero code means the call must throw the
        // row's text.
        if (row.code != 0)
            EXPECT_EQ(client.ReadResponseCode(control), row.code);
        else
            EXPECT_EQ(thrownText([&] { client.ReadResponseCode(control); }), row.failure);
    }
}

TEST(FtpReply, TheLinesOfAMultiLineReplyAreConsumedAndAnUnknownOneDropsTheReadAhead)
{
    fixture::PythonPeer peer(
        { "send", fixture::toHex("230-a\r\n230-b\r\n230 c\r\n200 next\r\n220\r\n200 lost\r\n") });
    Util::BufferedSocket control(L"127.0.0.1", peer.port, Util::TypeAscii, 16384);
    Util::FtpClient client;
    // The whole 230 reply is consumed here. If "230-b" were left in the buffer, the next read
    // would return 230 instead of 200.
    EXPECT_EQ(client.ReadResponseCode(control), 230);
    EXPECT_EQ(client.ReadResponseCode(control), 200);
    // The bare code is refused as in the table above, and its digits still appear in the text.
    EXPECT_EQ(thrownText([&] { client.ReadResponseCode(control); }), L"Error:220 Unknown FTP response");
    // After an unknown reply the socket's read-ahead is dropped: the read position meets the end
    // and no pushed-back byte is kept (-1). "200 lost", already in the buffer, is discarded and
    // not taken as the next reply.
    EXPECT_EQ(control.readPos, control.readEnd);
    EXPECT_EQ(control.pushback, -1);
}

// A line longer than the reply buffer keeps its first ErrMaxLen - 1 characters; the rest
// is read up to its line end, so it is never taken for the next reply.
TEST(FtpReply, TheTailOfAnOverLongLineIsSkipped)
{
    // The number of characters of one line that the reply buffer keeps. Anything past it on the
    // same line is the tail that must be skipped.
    const std::size_t kKept = Util::FtpClient::ErrMaxLen - 1;
    // Used where a line must run far past the kept part.
    const std::string kFiller(5000, 'x');
    struct Row {
        const char* name;
        std::string bytes;
        std::vector<CuLong> codes;
    };
    // "220 " plus kKept - 4 x's is exactly kKept characters, so "530 fake" starts the tail and
    // must not be read as a reply. kKept - 3 puts one character past the buffer. In the multi-line
    // row, "230 early" sits in the tail of a kKept-long line, so only "230 end" closes the reply.
    // In the last row, "200 fake" is in the tail of the closing line, and 331 is what comes next.
    const Row kRows[] = {
        { "a fake reply in the tail", "220 " + std::string(kKept - 4, 'x') + "530 fake\r\n200 next\r\n",
            { 220, 200 } },
        { "the buffer filled just before CR LF", "220 " + std::string(kKept - 4, 'x') + "\r\n200 next\r\n",
            { 220, 200 } },
        { "one character more", "220 " + std::string(kKept - 3, 'x') + "\r\n200 next\r\n", { 220, 200 } },
        { "LF alone and CR alone", "220 " + kFiller + "\n331 " + kFiller + "\r200 next\r\n",
            { 220, 331, 200 } },
        { "the tail of a line inside a multi-line reply",
            "230-a\r\n" + std::string(kKept, 'x') + "230 early\r\n230 end\r\n200 next\r\n", { 230, 200 } },
        { "an over-long last line", "230-a\r\n230 " + kFiller + "200 fake\r\n331 next\r\n", { 230, 331 } },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        fixture::PythonPeer peer({ "send", fixture::toHex(row.bytes), "1000" });
        Util::BufferedSocket control(L"127.0.0.1", peer.port, Util::TypeAscii, 16384);
        Util::FtpClient client;
        // Every expected code is read in order from the same socket, so a skipped tail that leaked
        // would shift all later codes.
        for (CuLong code : row.codes)
            EXPECT_EQ(client.ReadResponseCode(control), code);
    }
}

TEST(FtpLogin, SendsTheCommandsAndNamesTheFailures)
{
    // Each row has the peer's script for one Session, the arguments given to User, the exact bytes
    // the client must send, and the failure text.
    struct Row {
        const char* name;
        std::vector<std::string> steps;
        const wchar_t* user;
        const wchar_t* password;
        const char* sent;
        const wchar_t* failure; // nullptr: the login succeeds
    };
    // An empty or null user name logs in as anonymous with the password set below, and the
    // password argument is ignored. A 230 to USER ends the login with no PASS. A refused USER
    // names the command and the user; a refused PASS reports a failed login. A missing password,
    // or a line end in either argument, is refused before any byte goes out. U+010A counts as a
    // line end because it is sent as LF.
    const Row kRows[] = {
        { "user and password", { "recv", "send:331 ok\r\n", "recv", "send:230 in\r\n", "rest" }, L"bob",
            L"pw", "USER bob\r\nPASS pw\r\n", nullptr },
        { "anonymous whatever the password", { "recv", "send:331 ok\r\n", "recv", "send:230 in\r\n", "rest" },
            L"", L"ignored", "USER anonymous\r\nPASS tester@example.org\r\n", nullptr },
        { "anonymous by NULL", { "recv", "send:331 ok\r\n", "recv", "send:230 in\r\n", "rest" }, nullptr,
            nullptr, "USER anonymous\r\nPASS tester@example.org\r\n", nullptr },
        { "230 to USER completes the login", { "recv", "send:230 no password needed\r\n", "rest" }, L"bob",
            L"pw", "USER bob\r\n", nullptr },
        { "230 to an anonymous USER", { "recv", "send:230 Login successful.\r\n", "rest" }, nullptr, nullptr,
            "USER anonymous\r\n", nullptr },
        { "USER refused", { "recv", "send:530 This FTP server is anonymous only.\r\n", "rest" }, L"bob",
            L"pw", "USER bob\r\n", L"Error:530 command USER bob failed" },
        { "wrong password", { "recv", "send:331 ok\r\n", "recv", "send:530 Login incorrect.\r\n", "rest" },
            L"bob", L"secret", "USER bob\r\nPASS secret\r\n", L"Error:530 Login failed, bob" },
        { "no password", { "rest" }, L"bob", L"", "",
            L"A password is required when a user name is supplied" },
        { "NULL password", { "rest" }, L"bob", nullptr, "",
            L"A password is required when a user name is supplied" },
        { "LF in the user name", { "rest" }, L"bob\nDELE x", L"pw", "",
            L"Error:The user name holds a line end" },
        { "CR in the password", { "rest" }, L"bob", L"s\rDELE x", "",
            L"Error:The password holds a line end" },
        { "U+010A goes out as LF", { "rest" }, L"bob", L"s\u010a", "",
            L"Error:The password holds a line end" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Session session(row.steps);
        // Fixes the anonymous password so the anonymous rows can expect an exact PASS line.
        session.client.SetAnonymousPassword(L"tester@example.org");
        // thrownText gives the text of what was thrown, or "(nothing thrown)" when the call
        // returns. The comparison below relies on that text.
        std::wstring failure
            = thrownText([&] { session.client.User(session.control, row.user, row.password); });
        EXPECT_EQ(failure, row.failure != nullptr ? row.failure : L"(nothing thrown)");
        // For rows refused by argument checks, the expected bytes are empty. The checks therefore
        // run before USER is written.
        EXPECT_EQ(session.Sent(), row.sent);
    }
}

TEST(FtpLogin, TheAnonymousPasswordHasADefaultInMailForm)
{
    // Only the shape of the default is checked (it holds an '@'), not its value.
    std::wstring password = Util::FtpClient().GetAnonymousPassword();
    EXPECT_NE(password.find(L'@'), std::wstring::npos);
}

TEST(FtpSession, TypeAndQuitRepliesAsThePartsOfASession)
{
    struct Row {
        const wchar_t* type;
        const char* typeLine;
    };
    // A null or empty type sends "TYPE I". Any other type goes out as given, but only its first
    // four characters: "ABCDEF" becomes "TYPE ABCD".
    const Row kRows[] = {
        { nullptr, "TYPE I\r\n" },
        { L"", "TYPE I\r\n" },
        { L"A", "TYPE A\r\n" },
        { L"L 8", "TYPE L 8\r\n" },
        { L"ABCDEF", "TYPE ABCD\r\n" },
    };
    // The local file is never made. The session fails at TYPE, before the file is opened.
    TemporaryDirectory directory;
    std::wstring local = directory.widePath() + L"/local.txt";
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.typeLine);
        // Greeting, USER and PASS are accepted; TYPE is answered 504 whatever was asked.
        FtpPeer server({ "send:220 hi\r\n", "recv", "send:331 ok\r\n", "recv", "send:230 in\r\n", "recv",
            "send:504 no such type\r\n", "rest" });
        // The failure text says "binary" even for the rows that asked for A or L 8.
        EXPECT_EQ(thrownText([&] {
            server.client.PutTransaction(
                L"127.0.0.1", server.peer.port, L"bob", L"pw", local.c_str(), L"remote.txt", row.type);
        }),
            L"Error:504 Unable to set TYPE to binary");
        // Nothing follows the refused TYPE line, so a refused TYPE ends the session before PORT.
        EXPECT_EQ(server.peer.Received(), std::string("USER bob\r\nPASS pw\r\n") + row.typeLine);
    }
    // QUIT accepts 220 as well as 221.
    for (const char* reply : { "221 bye", "220 bye" }) {
        Session session({ "recv", std::string("send:") + reply + "\r\n", "rest" });
        session.client.Bye(session.control);
        EXPECT_EQ(session.Sent(), "QUIT\r\n");
    }
    // Any other reply to QUIT throws with its code.
    Session refused({ "recv", "send:500 what\r\n", "rest" });
    EXPECT_EQ(thrownText([&] { refused.client.Bye(refused.control); }), L"Error:500 QUIT command failed");
}

// Such a server answers nothing to a command ended by LF alone.
TEST(FtpSession, APeerThatReadsOnlyCrLfLinesServesAWholeSession)
{
    TemporaryDirectory directory;
    std::string localPath = directory.path() + "/local.txt";
    // Order of the script: PORT and LIST, whose listing gives the remote time; then TYPE, PORT and
    // RETR with the new bytes; then QUIT. Each command must end with CR LF, or the "crlf" peer
    // never answers it.
    FtpPeer server({ "crlf", "send:220 hi\r\n", "recv", "send:331 ok\r\n", "recv", "send:230 in\r\n", "recv",
        "send:200 ok\r\n", "recv", "send:150 ok\r\n", "data:-rw-r--r-- 1 o g 3 Mar  5  2003 f.txt\\r\\n",
        "send:226 ok\r\n", "recv", "send:200 ok\r\n", "recv", "send:200 ok\r\n", "recv", "send:150 ok\r\n",
        "data:new", "send:226 ok\r\n", "recv", "send:221 bye\r\n", "rest" });
    // The local file does not exist beforehand, so the fetch is expected to write it.
    server.client.GetTransaction(
        L"127.0.0.1", server.peer.port, L"bob", L"pw", wide(localPath).c_str(), L"f.txt", L"1", nullptr);
    EXPECT_EQ(readFileBytes(localPath), "new");
    std::string sent = server.peer.Received();
    // The PORT argument ends with a listener port that changes from run to run, so only the
    // address part is compared.
    EXPECT_TRUE(sent.starts_with("USER bob\r\nPASS pw\r\nPORT 127,0,0,1,")) << sent;
    EXPECT_TRUE(sent.ends_with("\r\nRETR f.txt\r\nQUIT\r\n")) << sent;
}

TEST(FtpSession, AGreetingOtherThan220EndsTheSession)
{
    TemporaryDirectory directory;
    std::wstring local = directory.widePath() + L"/local.txt";
    // A 421 greeting stands in the place of the 220 that the session needs.
    FtpPeer server({ "send:421 busy\r\n", "rest" });
    EXPECT_EQ(thrownText([&] {
        server.client.PutTransaction(
            L"127.0.0.1", server.peer.port, L"bob", L"pw", local.c_str(), L"r", nullptr);
    }),
        L"Error:421 Unable to create ftp command connection");
    // Nothing at all is sent after a greeting other than 220, not even USER.
    EXPECT_EQ(server.peer.Received(), "");
}

TEST(FtpSession, ALineEndInAnyArgumentIsRefusedBeforeTheConnectionIsMade)
{
    TemporaryDirectory directory;
    std::wstring local = directory.widePath() + L"/local.txt";
    // The local file exists, so the only cause of failure is the argument with the line end.
    writeFileBytes(directory.path() + "/local.txt", "data");
    struct Row {
        const wchar_t* user;
        const wchar_t* password;
        const wchar_t* remote;
        const wchar_t* type;
        const wchar_t* failure;
    };
    // Each row puts a line end into exactly one argument, and the thrown text names that argument.
    const Row kRows[] = {
        { L"bob\r\n", L"pw", L"r", nullptr, L"Error:The user name holds a line end" },
        { L"bob", L"pw\n", L"r", nullptr, L"Error:The password holds a line end" },
        { L"bob", L"pw", L"r\nDELE x", nullptr, L"Error:The remote file name holds a line end" },
        { L"bob", L"pw", L"r", L"I\r\n", L"Error:The transfer type holds a line end" },
    };
    for (const Row& row : kRows) {
        // The expected failure text marks each row in the trace.
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.failure)));
        // A peer that scripts no reply; any command reaching it would still be recorded.
        FtpPeer server({ "rest" });
        Util::FtpClient& client = server.client;
        int port = server.peer.port;
        // PutTransaction and GetTransaction are both checked with the same bad argument on the
        // same peer.
        EXPECT_EQ(thrownText([&] {
            client.PutTransaction(
                L"127.0.0.1", port, row.user, row.password, local.c_str(), row.remote, row.type);
        }),
            row.failure);
        EXPECT_EQ(thrownText([&] {
            client.GetTransaction(
                L"127.0.0.1", port, row.user, row.password, local.c_str(), row.remote, nullptr, row.type);
        }),
            row.failure);
        // Had either call connected, the peer would have served it and recorded its commands.
        Util::BufferedSocket(L"127.0.0.1", port, Util::TypeAscii, 16384);
        // The peer recorded no bytes, so neither call sent anything before refusing.
        EXPECT_EQ(server.peer.Received(), "");
    }
}

TEST(FtpTransfer, GetSendsPortWithTheListenersAddressAndFetchesWhatTheServerSends)
{
    TemporaryDirectory directory;
    std::wstring local = directory.widePath() + L"/local.bin";
    // The data step's backslash escapes stand for the CR LF, NUL and high bytes expected in the
    // file below. This checks that the binary bytes arrive unaltered.
    Session session({ "recv", "send:200 PORT ok\r\n", "recv", "send:150 here it comes\r\n",
        "data:line one\\r\\n\\x00\\xff\\x80 raw", "send:226 done\r\n", "rest" });
    // A remote name with a slash and a space is sent as it stands, after "RETR ".
    session.client.Get(session.control, local.c_str(), L"dir/remote name.bin");
    // The length 17 is given because the expected bytes hold a NUL, which would otherwise end the
    // string.
    EXPECT_EQ(readFileBytes(directory.path() + "/local.bin"), std::string("line one\r\n\0\xff\x80 raw", 17));
    std::string sent = session.Sent();
    // The peer reached the listener at the address and port that PORT gave, so only
    // their form is left to check here.
    EXPECT_TRUE(sent.starts_with("PORT 127,0,0,1,")) << sent;
    EXPECT_TRUE(sent.ends_with("\r\nRETR dir/remote name.bin\r\n")) << sent;
    // Only the fetched file is in the folder, so a successful Get leaves no other file beside it.
    EXPECT_EQ(folderNames(directory.path()), std::vector<std::string> { "local.bin" });
}

TEST(FtpTransfer, AFailedGetLeavesTheOldLocalCopyAsItWas)
{
    struct Row {
        const char* name;
        std::vector<std::string> steps;
        const wchar_t* failure;
    };
    // The rows fail in these ways: a data connection from an address other than the server's is
    // refused; data cut off and followed by 426 throws a "get" text naming both files; data cut
    // off with the control connection closed gives the unknown-reply text with 0; RETR is refused;
    // PORT is refused.
    const Row kRows[] = {
        { "data from another address",
            { "recv", "send:200 ok\r\n", "recv", "send:150 ok\r\n", "data-from:127.0.0.2:evil", "rest" },
            L"Error:Data connection from 127.0.0.2 refused: the server is 127.0.0.1" },
        { "cut off, 426 after it",
            { "recv", "send:200 ok\r\n", "recv", "send:150 ok\r\n", "data:half of the",
                "send:426 Connection closed; transfer aborted.\r\n", "rest" },
            L"Error:426 get local file LOCAL, remote file remote.txt" },
        { "cut off, control connection closed",
            { "recv", "send:200 ok\r\n", "recv", "send:150 ok\r\n", "data:half of the" },
            L"Error:0 Unknown FTP response" },
        { "RETR refused", { "recv", "send:200 ok\r\n", "recv", "send:550 No such file.\r\n", "rest" },
            L"Error:550 RETR remote file remote.txt failed" },
        { "PORT refused", { "recv", "send:500 no\r\n", "rest" }, L"Error:500 Unable to set port" },
    };
    TemporaryDirectory directory;
    std::string localPath = directory.path() + "/local.txt";
    std::wstring local = wide(localPath);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // The old copy is written again before each row, so every row starts from the same file.
        writeFileBytes(localPath, "the old copy");
        Session session(row.steps);
        std::wstring failure = row.failure;
        // LOCAL marks where the local path goes, since the temporary folder's path changes on
        // every run.
        if (std::size_t at = failure.find(L"LOCAL"); at != std::wstring::npos)
            failure.replace(at, 5, local);
        EXPECT_EQ(
            thrownText([&] { session.client.Get(session.control, local.c_str(), L"remote.txt"); }), failure);
        // Whatever the failure, the old bytes remain and no other file is left beside them.
        EXPECT_EQ(readFileBytes(localPath), "the old copy");
        EXPECT_EQ(folderNames(directory.path()), std::vector<std::string> { "local.txt" });
        session.Sent();
    }
}

// A server that cannot reach the client's port (a firewall, address translation) says
// so on the control connection and waits, or hangs up. The call runs in a child that is
// killed when it outlives the limit, as a wait for the data connection alone never ends.
TEST(FtpTransfer, AReplyOrAHangUpInPlaceOfTheDataConnectionEndsTheWait)
{
    // The local file has content, so STOR gets as far as its command.
    TemporaryDirectory directory;
    std::wstring local = directory.widePath() + L"/local.txt";
    writeFileBytes(directory.path() + "/local.txt", "data");
    // after150 holds what the peer does after the transfer command. code is the one the failure
    // carries: 0 when the peer hangs up with no reply.
    struct Peer {
        const char* name;
        std::vector<std::string> after150;
        const char* code; // that the failure gives
        bool answersQuit; // afterwards: the reply was read, not left for the next command
    };
    // The 425 arrives in its own segment, in the segment of the 150, or just before a hang-up. In
    // the last row the peer hangs up right after the 150.
    const Peer kPeers[] = {
        { "425 after the 150",
            { "send:150 ok\r\n", "send:425 Can't open data connection.\r\n", "recv", "send:221 bye\r\n",
                "rest" },
            "425", true },
        { "425 in the segment of the 150",
            { "send:150 ok\r\n425 Can't open data connection.\r\n", "recv", "send:221 bye\r\n", "rest" },
            "425", true },
        { "425, then a hang-up", { "send:150 ok\r\n", "send:425 Can't open data connection.\r\n" }, "425",
            false },
        { "hang-up after the 150", { "send:150 ok\r\n" }, "0", false },
    };
    struct Step {
        const char* verb;
        std::function<std::wstring(Session&)> run;
    };
    // The same peers are run against RETR, STOR and LIST. LIST goes through ReadFileTime, which
    // returns -1 instead of throwing, so its text is a number.
    const Step kSteps[] = {
        { "RETR",
            [&](Session& s) {
                return thrownText([&] { s.client.Get(s.control, local.c_str(), L"remote.txt"); });
            } },
        { "STOR",
            [&](Session& s) {
                return thrownText([&] { s.client.Put(s.control, local.c_str(), L"remote.txt"); });
            } },
        { "LIST",
            [](Session& s) { return std::to_wstring(s.client.ReadFileTime(s.control, L"remote.txt")); } },
    };
    for (const Peer& peer : kPeers) {
        for (const Step& step : kSteps) {
            SCOPED_TRACE(std::string(peer.name) + ", " + step.verb);
            // PORT is answered 200, and the transfer command is received before the peer's row
            // steps.
            std::vector<std::string> steps { "recv", "send:200 ok\r\n", "recv" };
            steps.insert(steps.end(), peer.after150.begin(), peer.after150.end());
            Session session(steps);
            // A child that outlives five seconds is killed, and finished stays false.
            fixture::ChildReport report = fixture::runInChild(
                [&] {
                    std::string text = narrow(step.run(session));
                    // QUIT must get its own 221. If the 425 had been left unread, Bye would read
                    // it as QUIT's reply and throw.
                    if (peer.answersQuit)
                        text += " then " + narrow(thrownText([&] { session.client.Bye(session.control); }));
                    return text;
                },
                std::chrono::seconds(5));
            ASSERT_TRUE(report.finished) << "still waiting for the data connection";
            // RETR with a 425 is expected to give "Error:425 RETR remote file remote.txt failed".
            // A hang-up gives "Error:0 ..." in the same form. LIST always gives "-1".
            std::string failure = std::string(step.verb) == "LIST"
                ? "-1"
                : std::string("Error:") + peer.code + " " + step.verb + " remote file remote.txt failed";
            EXPECT_EQ(report.text, peer.answersQuit ? failure + " then (nothing thrown)" : failure);
            std::string sent = session.Sent();
            std::string command = std::string(step.verb) + " remote.txt\r\n";
            // The transfer command is the last thing sent, followed by QUIT only when the peer
            // answers it.
            EXPECT_TRUE(sent.ends_with(peer.answersQuit ? command + "QUIT\r\n" : command)) << sent;
        }
    }
}

// A server may connect before it sends the 150, and a small transfer's 226 may follow in
// the same segment: the reply already read ahead must not be taken for a refusal.
TEST(FtpTransfer, TheServersConnectionIsTakenThoughTheFinalReplyCameWithThe150)
{
    TemporaryDirectory directory;
    std::string localPath = directory.path() + "/local.txt";
    // The peer opens its data connection and sends before the 150. The 150 and 226 then arrive in
    // one segment, and the data connection closes after them.
    Session session({ "recv", "send:200 ok\r\n", "recv", "data-open:the bytes", "send:150 ok\r\n226 done\r\n",
        "data-close", "rest" });
    // Get must take the connection already made, even though the 226 was read with the 150.
    session.client.Get(session.control, wide(localPath).c_str(), L"remote.txt");
    EXPECT_EQ(readFileBytes(localPath), "the bytes");
    session.Sent();
}

namespace {

// Runs step in a thread while the peer holds its data connection back until the file go
// exists, made once the step's thread has ended or sleeps in a poll (waiting for the
// data connection), so that the final reply before it has surely been read; what the
// step gave.
std::string heldBackUntilPolled(const std::string& go, const std::function<std::string()>& step)
{
    // The step thread's kernel id, or 0 until that thread has started.
    std::atomic<pid_t> thread { 0 };
    std::atomic<bool> ended { false };
    std::string result;
    std::thread running([&] {
        thread = fixture::currentThreadId();
        result = step();
        ended = true;
    });
    // At most 10000 looks, each followed by a 1 ms sleep when it finds nothing. The loop stops
    // early once the step has ended.
    for (int look = 0; look < 10000 && !ended; ++look) {
        pid_t id = thread;
        // /proc/self/task/<id>/wchan names where the thread sleeps in the kernel. A name
        // containing "poll" means the thread is waiting for the data connection.
        if (id != 0
            && readFileBytes("/proc/self/task/" + std::to_string(id) + "/wchan").find("poll")
                != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The go file is written even when no poll was seen within the looks, so the peer is always
    // released and the join below returns.
    writeFileBytes(go, "");
    // result is read only after the join, so the step's thread has finished writing it.
    running.join();
    return result;
}

} // namespace

// In active mode the server connects, sends, closes and replies; on a loaded machine or a
// real network its final reply may come before its connection, in the segment of the 150
// or in one of its own. The connection still brings the data, the reply is read after it
// as when it comes after (a 250 is no 226 to RETR), and where the local file cannot be
// opened it is left for the caller to read; the session goes on.
TEST(FtpTransfer, AFinalReplyThatOvertakesTheDataConnectionStillGetsTheData)
{
    struct Row {
        const char* name;
        std::vector<std::string> replies; // to the transfer command
        const char* verb;
        bool intoAFolder; // the local name is a folder
        const char* result;
    };
    // A 226 with or after the 150 completes RETR. LIST gives a time. A 250 to RETR throws a "get"
    // text, and the local file is absent or empty (nothing after the colon). RETR into a folder
    // cannot open the local file and leaves the 226 unread.
    const Row kRows[] = {
        { "226 with the 150", { "send:150 ok\r\n226 done\r\n" }, "RETR", false,
            "(nothing thrown): the bytes" },
        { "226 after the 150", { "send:150 ok\r\n", "send:226 done\r\n" }, "RETR", false,
            "(nothing thrown): the bytes" },
        { "226 to LIST", { "send:150 ok\r\n226 done\r\n" }, "LIST", false, "a time" },
        { "250 to RETR, which is not its 226", { "send:150 ok\r\n250 done\r\n" }, "RETR", false,
            "Error:250 get local file LOCAL, remote file remote.txt: " },
        { "226 to RETR into a folder", { "send:150 ok\r\n226 done\r\n" }, "RETR", true,
            "Error:Unable to open local file LOCAL, then 226" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        TemporaryDirectory directory;
        std::string localPath = directory.path() + "/local.txt";
        // A folder at the local name makes opening the local file fail.
        if (row.intoAFolder)
            std::filesystem::create_directory(localPath);
        std::string go = directory.path() + "/go";
        // For LIST the data is one listing line for remote.txt. Otherwise it is the file's bytes;
        // the peer decodes the escapes.
        std::string data = std::string(row.verb) == "LIST"
            ? "-rw-r--r-- 1 o g 9 Mar  5  2003 remote.txt\\r\\n"
            : "the bytes";
        std::vector<std::string> steps { "recv", "send:200 ok\r\n", "recv" };
        steps.insert(steps.end(), row.replies.begin(), row.replies.end());
        // The peer holds until go exists, then sends the data and answers QUIT, so the final reply
        // has been read before the data connection arrives.
        steps.insert(steps.end(), { "hold:" + go, "data:" + data, "recv", "send:221 bye\r\n", "rest" });
        Session session(steps);
        std::string result = heldBackUntilPolled(go, [&] {
            if (std::string(row.verb) == "LIST")
                return session.client.ReadFileTime(session.control, L"remote.txt") == -1
                    ? std::string("-1")
                    : std::string("a time");
            std::string text = narrow(thrownText(
                [&] { session.client.Get(session.control, wide(localPath).c_str(), L"remote.txt"); }));
            // When the local file could not be opened, the 226 is still waiting on the control
            // connection. Reading it here must give 226.
            if (row.intoAFolder)
                return text + ", then " + std::to_string(session.client.ReadResponseCode(session.control));
            // An empty text stands for nothing at the local name.
            return text + ": " + (std::filesystem::exists(localPath) ? readFileBytes(localPath) : "");
        });
        std::string expected = row.result;
        if (std::size_t at = expected.find("LOCAL"); at != std::string::npos)
            expected.replace(at, 5, localPath);
        EXPECT_EQ(result, expected);
        // QUIT is answered, so every row leaves the session usable.
        EXPECT_EQ(narrow(thrownText([&] { session.client.Bye(session.control); })), "(nothing thrown)");
        session.Sent();
    }
}

// A completion with no data connection after it, within a few seconds, is a failure of
// its own, and leaves nothing at the local name.
TEST(FtpTransfer, AFinalReplyWithNoDataConnectionEverFailsTheFetch)
{
    TemporaryDirectory directory;
    std::string localPath = directory.path() + "/local.txt";
    // The peer sends the 150 and 226 together but never opens a data connection, then waits for
    // QUIT.
    Session session({ "recv", "send:200 ok\r\n", "recv", "send:150 ok\r\n226 done\r\n", "recv",
        "send:221 bye\r\n", "rest" });
    // The limit is well beyond the wait for a data connection that the fetch allows.
    fixture::ChildReport report = fixture::runInChild(
        [&] {
            std::string text = narrow(thrownText(
                [&] { session.client.Get(session.control, wide(localPath).c_str(), L"remote.txt"); }));
            return text + " then " + narrow(thrownText([&] { session.client.Bye(session.control); }));
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(report.finished);
    EXPECT_EQ(report.text,
        "Error:226 RETR remote file remote.txt completed without a data connection then (nothing thrown)");
    // The folder is empty: the failed fetch made nothing at the local name and left nothing beside
    // it.
    EXPECT_EQ(folderNames(directory.path()), std::vector<std::string> {});
    session.Sent();
}

namespace {

// Lowers the soft limit on descriptors so that exactly count more can be opened; false
// when the limit in force leaves fewer.
bool leaveFreeDescriptors(int count)
{
    rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    // Walks the descriptors below the soft limit. fcntl F_GETFD returns -1 only for a descriptor
    // that is not open, and those are counted. Example: with 0 to 4 open and count 2, 5 and 6 are
    // counted, and at 7 the count reaches 2. The limit becomes 7, so exactly 5 and 6 can still be
    // opened.
    for (int fd = 0, unused = 0; static_cast<rlim_t>(fd) < limit.rlim_cur; ++fd) {
        if (fcntl(fd, F_GETFD) != -1)
            continue;
        if (unused++ == count) {
            limit.rlim_cur = static_cast<rlim_t>(fd);
            return setrlimit(RLIMIT_NOFILE, &limit) == 0;
        }
    }
    // Returns false when fewer than count + 1 unused descriptors lie below the current soft limit.
    return false;
}

} // namespace

// Out of descriptors at each step of a fetch in turn (none left for the listener, none
// for the server's connection, then for each of the local file's), the fetch fails with
// the text of the step that found none until it has enough: an old file stays whole,
// where nothing stood nothing is left, a link's missing target is not made, nothing is
// left beside either, and every descriptor it took is closed again. Each fetch runs in a
// child whose limit is lowered; a child ended by a sanitizer's report gives no text and
// fails the row.
TEST(FtpTransfer, AFetchShortOfDescriptorsFailsCleanlyAtTheStepThatFoundNone)
{
    // Two expected texts carry EMFILE as a number.
    const std::string kEmfile = std::to_string(EMFILE);
    struct Row {
        const char* name;
        const char* standing; // "file", "nothing" or "dangling link"
    };
    const Row kRows[] = {
        { "an old file at the name", "file" },
        { "nothing at the name", "nothing" },
        { "a link to a missing file at the name", "dangling link" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        std::string standing = row.standing;
        TemporaryDirectory directory;
        std::string localPath = directory.path() + "/local.bin";
        std::wstring local = wide(localPath);
        // The first fetch, with every descriptor at hand, brings the old copy, or one
        // beside the name.
        std::string firstPath = directory.path() + (standing == "file" ? "/local.bin" : "/first.bin");
        // kept lists the names the folder must hold after each fetch, in the sorted order the
        // comparison at the end of the loop expects.
        std::vector<std::string> kept = standing == "file" ? std::vector<std::string> { "local.bin" }
                                                           : std::vector<std::string> { "first.bin" };
        std::string written = localPath;
        // local.bin becomes a relative link to target.bin, which does not exist. Only a fetch that
        // succeeds may create target.bin through the link.
        if (standing == "dangling link") {
            written = directory.path() + "/target.bin";
            std::filesystem::create_symlink("target.bin", localPath);
            kept.push_back("local.bin");
        }
        bool fetched = false;
        // Tries 0, 1, 2 and more free descriptors, up to 16, stopping at the first fetch that
        // succeeds.
        for (int spare = 0; spare <= 16 && !fetched; ++spare) {
            SCOPED_TRACE(std::to_string(spare) + " descriptors free");
            // The first script's last step is dropped so the second script's steps follow in the
            // same session, giving two fetches in a row.
            std::vector<std::string> steps = fixture::retrSteps("the old copy");
            steps.pop_back();
            for (const std::string& step : fixture::retrSteps("new bytes"))
                steps.push_back(step);
            Session session(steps);
            fixture::ChildReport report = fixture::runInChild(
                [&] {
                    // UBSan's check of an object's type probes the type's memory through a
                    // pipe when the type is not yet in its cache, and with no descriptor left
                    // for the pipe takes a sound object for a bad one: a whole fetch first,
                    // with every descriptor at hand, fills the cache.
                    session.client.Get(session.control, wide(firstPath).c_str(), L"old");
                    // The old limit is saved so it can be restored after the limited fetch.
                    rlimit old {};
                    getrlimit(RLIMIT_NOFILE, &old);
                    std::size_t before = fixture::openDescriptors();
                    // This row is reported as "could not limit" when the descriptors already free
                    // number too few.
                    if (!leaveFreeDescriptors(spare))
                        return std::string("could not limit");
                    std::string text = narrow(
                        thrownText([&] { session.client.Get(session.control, local.c_str(), L"new"); }));
                    // The limit is restored before counting, so the count compares the same
                    // descriptors as before the fetch.
                    setrlimit(RLIMIT_NOFILE, &old);
                    // Any change in the count is added to the text, so the row fails unless every
                    // descriptor the fetch took was closed.
                    if (fixture::openDescriptors() != before)
                        text += " (descriptors left open)";
                    return text;
                },
                std::chrono::seconds(10));
            // The peer may find the data connection dropped or never made: what counts is
            // here.
            try {
                // The peer may find the data connection dropped or never made, and Sent then
                // throws runtime_error, which is ignored here.
                session.Sent();
            } catch (const std::runtime_error&) {
            }
            ASSERT_TRUE(report.finished);
            fetched = report.text == "(nothing thrown)";
            if (fetched) {
                EXPECT_EQ(readFileBytes(written), "new bytes");
                // On success the new file joins the expected names: local.bin where nothing stood,
                // or target.bin when the link was followed.
                if (standing != "file")
                    kept.push_back(standing == "nothing" ? "local.bin" : "target.bin");
                std::sort(kept.begin(), kept.end());
            } else {
                // With 0 free, the listener socket cannot be made. With 1, the listener is made
                // but accept fails. From 2 until the fetch succeeds, the local file cannot be
                // opened.
                std::string expected = spare == 0 ? "Invalid socket: " + kEmfile
                    : spare == 1 ? "Error:" + kEmfile + " accept returned NULL or invalid socket"
                                 : "Error:Unable to open local file " + localPath;
                EXPECT_EQ(report.text, expected);
                if (standing == "file") {
                    EXPECT_EQ(readFileBytes(localPath), "the old copy");
                }
            }
            // On failure the folder holds exactly what it held before. On success it also holds
            // the new file.
            EXPECT_EQ(folderNames(directory.path()), kept);
        }
        EXPECT_TRUE(fetched) << "no fetch had descriptors enough";
    }
}

TEST(FtpTransfer, ARemoteNameWithALineEndIsRefusedBeforePort)
{
    TemporaryDirectory directory;
    std::wstring local = directory.widePath() + L"/local.txt";
    writeFileBytes(directory.path() + "/local.txt", "data");
    Session session({ "rest" });
    // Both a CR LF and U+010A, which goes out as LF, are refused for Get and Put.
    for (const wchar_t* remote : { L"a\r\nDELE b", L"a\u010aDELE b" }) {
        EXPECT_EQ(thrownText([&] { session.client.Get(session.control, local.c_str(), remote); }),
            L"Error:The remote file name holds a line end");
        EXPECT_EQ(thrownText([&] { session.client.Put(session.control, local.c_str(), remote); }),
            L"Error:The remote file name holds a line end");
    }
    // Nothing reached the peer, so the name is checked before PORT is sent.
    EXPECT_EQ(session.Sent(), "");
}

// STOR empties the server's copy: a local file that cannot be read sends nothing past
// TYPE, whether Put is called alone or by the whole session.
TEST(FtpTransfer, PutOfALocalFileThatCannotBeReadSendsNoTransfer)
{
    TemporaryDirectory directory;
    struct Row {
        std::wstring local;
        const wchar_t* failure;
    };
    // A folder opens for reading, but every read of it fails.
    const Row kRows[] = {
        { directory.widePath() + L"/missing.txt", L"Error:Unable to open local file " },
        { directory.widePath(), L"Error:Unable to read local file " },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::PrintToString(row.local));
        // Put called alone must refuse before PORT, since nothing was sent.
        Session session({ "rest" });
        EXPECT_EQ(thrownText([&] { session.client.Put(session.control, row.local.c_str(), L"remote.txt"); }),
            row.failure + row.local);
        EXPECT_EQ(session.Sent(), "");

        // Through the whole session, USER, PASS and TYPE are answered, and the read failure comes
        // after TYPE.
        FtpPeer server({ "send:220 hi\r\n", "recv", "send:331 ok\r\n", "recv", "send:230 in\r\n", "recv",
            "send:200 ok\r\n", "rest" });
        EXPECT_EQ(thrownText([&] {
            server.client.PutTransaction(
                L"127.0.0.1", server.peer.port, L"bob", L"pw", row.local.c_str(), L"remote.txt", nullptr);
        }),
            row.failure + row.local);
        // The received bytes end at TYPE: no PORT and no STOR, so the server's copy is never
        // emptied.
        EXPECT_EQ(server.peer.Received(), "USER bob\r\nPASS pw\r\nTYPE I\r\n");
    }
}

TEST(FtpTransfer, PutTransactionSendsTheFileAndNeedsTheFinal226)
{
    TemporaryDirectory directory;
    std::string localPath = directory.path() + "/local.bin";
    // More than one piece of the data step, with every byte value.
    std::string bytes = randomBytes(3 * Util::FtpClient::DataMaxLen + 17);
    writeFileBytes(localPath, bytes);
    std::wstring local = wide(localPath);
    struct Row {
        const char* reply;
        const wchar_t* failure; // nullptr: the session ends with QUIT
    };
    // Only 226 completes the upload. 451 and a 250 both throw a "put" text naming both files.
    const Row kRows[] = {
        { "226 Transfer complete.", nullptr },
        { "451 Failure writing to local file.", L"Error:451 put local file LOCAL, remote file remote.bin" },
        { "250 not the reply of a transfer", L"Error:250 put local file LOCAL, remote file remote.bin" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.reply);
        // After the 150, the peer reads the data connection. What it reads is recorded after the
        // STOR line, as the comparison below expects.
        FtpPeer server({ "send:220 hi\r\n", "recv", "send:331 ok\r\n", "recv", "send:230 in\r\n", "recv",
            "send:200 ok\r\n", "recv", "send:200 PORT ok\r\n", "recv", "send:150 ok\r\n", "data-read",
            std::string("send:") + row.reply + "\r\n", "recv", "send:221 bye\r\n", "rest" });
        std::wstring failure = row.failure == nullptr ? L"(nothing thrown)" : row.failure;
        if (std::size_t at = failure.find(L"LOCAL"); at != std::wstring::npos)
            failure.replace(at, 5, local);
        EXPECT_EQ(thrownText([&] {
            server.client.PutTransaction(
                L"127.0.0.1", server.peer.port, L"bob", L"pw", local.c_str(), L"remote.bin", nullptr);
        }),
            failure);
        std::string sent = server.peer.Received();
        std::string stored = "\r\nSTOR remote.bin\r\n" + bytes;
        EXPECT_TRUE(sent.starts_with("USER bob\r\nPASS pw\r\nTYPE I\r\nPORT 127,0,0,1,"));
        // Every byte of the file follows STOR. QUIT follows only when the upload succeeded.
        EXPECT_TRUE(sent.ends_with(row.failure == nullptr ? stored + "QUIT\r\n" : stored));
    }
}

TEST(FtpTransfer, ARefusedStorFailsWithTheServersCode)
{
    TemporaryDirectory directory;
    std::string localPath = directory.path() + "/local.txt";
    writeFileBytes(localPath, "data");
    // PORT is accepted and STOR is answered 553.
    Session session({ "recv", "send:200 ok\r\n", "recv", "send:553 Could not create file.\r\n", "rest" });
    EXPECT_EQ(
        thrownText([&] { session.client.Put(session.control, wide(localPath).c_str(), L"remote.txt"); }),
        L"Error:553 STOR remote file remote.txt failed");
    std::string sent = session.Sent();
    // STOR is the last command sent: a refusal sends no QUIT and no data.
    EXPECT_TRUE(sent.ends_with("\r\nSTOR remote.txt\r\n")) << sent;
}

TEST(FtpFileTime, EveryFailureOfTheListExchangeGivesMinusOne)
{
    struct Row {
        const char* name;
        std::vector<std::string> steps;
    };
    // Refusals, a reply other than 226 after the listing, a summary line before the file's line, a
    // closed control connection and an unknown reply all give -1 without throwing.
    const Row kRows[] = {
        { "PORT refused", { "recv", "send:500 no\r\n", "rest" } },
        { "LIST refused", { "recv", "send:200 ok\r\n", "recv", "send:550 No such file.\r\n", "rest" } },
        { "no 226",
            { "recv", "send:200 ok\r\n", "recv", "send:150 ok\r\n",
                "data:-rw-r--r-- 1 o g 1 Mar  5 2003 f.txt\\r\\n", "send:451 aborted\r\n", "rest" } },
        { "summary line first",
            { "recv", "send:200 ok\r\n", "recv", "send:150 ok\r\n",
                "data:total 8\\r\\n-rw-r--r-- 1 o g 1 Mar  5 2003 f.txt\\r\\n", "send:226 ok\r\n", "rest" } },
        { "control connection closed", { "recv", "send:200 ok\r\n", "recv" } },
        { "unknown reply", { "recv", "send:200 ok\r\n", "recv", "send:15\r\n", "rest" } },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Session session(row.steps);
        // ReadFileTime returns -1 rather than throwing.
        EXPECT_EQ(session.client.ReadFileTime(session.control, L"f.txt"), -1);
        session.Sent();
    }
    Session refused({ "rest" });
    // A name holding a line end gives -1 before PORT, and nothing is sent.
    EXPECT_EQ(refused.client.ReadFileTime(refused.control, L"f.txt\r\nDELE f.txt"), -1);
    EXPECT_EQ(refused.Sent(), "");
}

TEST(FtpFileTime, ANameBeginningWithADashIsListedAsAPathNotAsOptions)
{
    struct Row {
        const wchar_t* remote;
        const char* list;
    };
    // Only a name that starts with a dash is sent as "./" plus the name. A dash later in the name,
    // or after a folder, leaves it as it stands.
    const Row kRows[] = {
        { L"-rt.dat", "LIST ./-rt.dat\r\n" },
        { L"--", "LIST ./--\r\n" },
        { L"a-rt.dat", "LIST a-rt.dat\r\n" },
        { L"dir/-rt.dat", "LIST dir/-rt.dat\r\n" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.list);
        Session session({ "recv", "send:200 ok\r\n", "recv", "send:150 ok\r\n",
            "data:-rw-r--r-- 1 o g 3 Mar  5  2003 name\\r\\n", "send:226 ok\r\n", "rest" });
        // The listing line parses, so each name yields a time.
        EXPECT_NE(session.client.ReadFileTime(session.control, row.remote), -1);
        std::string sent = session.Sent();
        EXPECT_TRUE(sent.ends_with(std::string("\r\n") + row.list)) << sent;
    }
}

TEST(FtpFileTime, AnUnknownRemoteTimeFetchesTheFile)
{
    TemporaryDirectory directory;
    std::string localPath = directory.path() + "/local.txt";
    writeFileBytes(localPath, "old");
    // The listing line has no form that can be parsed, so the remote time is unknown. The script
    // then continues with TYPE, PORT and RETR.
    FtpPeer server({ "send:220 hi\r\n", "recv", "send:331 ok\r\n", "recv", "send:230 in\r\n", "recv",
        "send:200 ok\r\n", "recv", "send:150 ok\r\n", "data:no listing form\\r\\n", "send:226 ok\r\n", "recv",
        "send:200 ok\r\n", "recv", "send:200 ok\r\n", "recv", "send:150 ok\r\n", "data:new",
        "send:226 ok\r\n", "recv", "send:221 bye\r\n", "rest" });
    // The type "A" is sent as "TYPE A". The result is the text "-1" because the remote time is
    // unknown.
    std::wstring result = server.client.GetTransaction(
        L"127.0.0.1", server.peer.port, L"bob", L"pw", wide(localPath).c_str(), L"f.txt", L"1000", L"A");
    EXPECT_EQ(result, L"-1");
    // An unknown remote time fetches the file even though a local copy exists.
    EXPECT_EQ(readFileBytes(localPath), "new");
    std::string sent = server.peer.Received();
    // TYPE comes right after LIST, so the type is set only after the remote time has been asked
    // for.
    EXPECT_NE(sent.find("\r\nLIST f.txt\r\nTYPE A\r\nPORT "), std::string::npos) << sent;
    EXPECT_TRUE(sent.ends_with("\r\nRETR f.txt\r\nQUIT\r\n")) << sent;
}
