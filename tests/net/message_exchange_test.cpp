// One exchange as every client makes it, over real TCP on 127.0.0.1 with a python3
// peer: the request's bytes as the peer receives them, and replies whole, in pieces,
// broken, cut short, or never sent.
#include "net/message.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "net/buffered_socket.h"
#include "net/connector_socket.h"
#include "support/messages.h"
#include "support/python_peer.h"
#include "support/python_reference.h"

namespace {

using fixture::thrown;

// The hex of a python expression's bytes, or of the encoded Reply it gives, with Reply
// of the media generator's stand-in at hand and raw(n) for fixture::rawBytes(n).
std::string pythonBytes(const std::string& expression)
{
    // The script puts the support directory first on sys.path so media_generator imports, defines
    // raw(n) as byte i = (i*7 + i//251) & 255, and prints the value as hex, encoding a str first.
    // For example raw(3) gives 00 07 0e. Comparing hex strings keeps non-printing bytes readable
    // in a failure.
    return fixture::runPython("import sys\nsys.path.insert(0, '" + fixture::supportDirectory()
        + "')\nfrom media_generator import Reply\n"
          "def raw(n):\n    return bytes((i * 7 + i // 251) & 255 for i in range(n))\n"
          "value = "
        + expression + "\nsys.stdout.write((value if isinstance(value, bytes) else value.encode()).hex())\n");
}

// failure.kind is "nothing" when the client side threw nothing; requestBytes is whatever the peer
// got, even after a failure.
struct Exchange {
    std::string requestBytes;
    fixture::Thrown failure;
};

// Connects to the peer, sends the request, reads the reply into reply.
Exchange exchange(const std::vector<std::string>& peerArguments, const Util::Message& request,
    Util::Message& reply, const std::string& peerInput = "")
{
    fixture::PythonPeer peer(peerArguments, peerInput);
    Exchange result;
    // thrown catches what Send or Receive throws, so the peer's received bytes are still collected
    // below.
    result.failure = thrown([&] {
        Util::Socket socket = Util::ConnectorSocket().Connect(L"127.0.0.1", peer.port, Util::TypeUTF8);
        // The 70000-byte block in TranslateRequest is larger than this 16384-byte buffer, so the
        // request cannot go out in one buffer's worth.
        Util::BufferedSocket connection(socket, 16384);
        request.Send(&connection);
        reply.Receive(&connection);
    });
    result.requestBytes = peer.Received();
    return result;
}

// A request with a text that needs escapes, a block of more than one piece and a number.
struct TranslateRequest : Util::Message {
    TranslateRequest()
        : Util::Message(L"TranslatePixloc", 1, 0)
    {
        // The value holds '&', a non-ASCII 'é' and a line feed, the last of which the wire form
        // must escape.
        AddParam(L"url", L"http://127.0.0.1/img?w=10&name=caf\u00e9\nx");
        AddBlockParam(L"data", fixture::rawBytes(70000).data(), 70000);
        // The python side expects count='3', so an integer parameter goes over the wire as decimal
        // text.
        AddIntParam(L"count", 3);
    }
};

} // namespace

TEST(MessageExchange, ThePeerReceivesTheRequestByteForByteAndTheReplyIsRead)
{
    Util::Message reply;
    Exchange done = exchange({ "reply", pythonBytes("Reply(result='/Library/Caches/a b.jpg', n='7')") },
        TranslateRequest(), reply);
    EXPECT_EQ(done.failure.kind, "nothing") << fixture::narrow(done.failure.text);
    EXPECT_EQ(fixture::toHex(done.requestBytes),
        pythonBytes("Reply('TranslatePixloc', '1.0', url='http://127.0.0.1/img?w=10&name=caf\\u00e9\\nx', "
                    "data=raw(70000), count='3')"));
    EXPECT_STREQ(reply.GetCommand(), L"reply");
    EXPECT_STREQ(reply.GetParam(L"result"), L"/Library/Caches/a b.jpg");
    // GetParamAsInt parses the received text '7'; the 0 is returned only if it cannot.
    EXPECT_EQ(reply.GetParamAsInt(L"n", 0), 7);
}

TEST(MessageExchange, BlocksArriveWholeWhateverTheirSizeAndPieces)
{
    // The sizes are 0, 1, the socket buffer's 16384 and one past 65536, each sent in pieces of
    // 1000 and of 65536 bytes.
    for (int size : { 0, 1, 16384, 65537 }) {
        for (const char* piece : { "1000", "65536" }) {
            SCOPED_TRACE(testing::Message() << size << " bytes in pieces of " << piece);
            std::string expression = "Reply(b=raw(" + std::to_string(size) + "), after='z')";
            Util::Message reply;
            Exchange done = exchange(
                { "reply", "-", std::string(piece) }, TranslateRequest(), reply, pythonBytes(expression));
            ASSERT_EQ(done.failure.kind, "nothing") << fixture::narrow(done.failure.text);
            // Starting at -1 means a getter that never sets length fails the size check.
            CuLong length = -1;
            const unsigned char* bytes = reply.GetParamAsBlock(L"b", length);
            EXPECT_EQ(length, size);
            // A null pointer is taken as empty, so a zero-size block passes whether its bytes come
            // back null or not.
            EXPECT_TRUE(std::string(reinterpret_cast<const char*>(bytes), bytes == nullptr ? 0 : length)
                == fixture::rawBytes(size));
            // A text after the block shows that reading resumed exactly at the block's last byte.
            EXPECT_STREQ(reply.GetParam(L"after"), L"z");
        }
    }
}

TEST(MessageExchange, BrokenRepliesFailWithTheReadersTexts)
{
    struct Row {
        const char* name;
        std::vector<std::string> peer;
        std::string kind;
        std::wstring text;
    };
    // A block cut short fails as a BaseException, unlike the other malformed replies.
    const Row kRows[] = {
        { "a bad escape", { "reply", fixture::toHex("QMSG2.0 reply 1.0\nerror:bad\\q\n:\n") },
            "MessageException", L"Illegal escape char 113" },
        { "not a message", { "reply", fixture::toHex("HTTP/1.0 200 OK\n\n") }, "MessageException",
            L"Illegal Message" },
        { "cut three bytes into a block", { "reply", fixture::toHex("QMSG2.0 reply 1.0\nb@10\nabc") },
            "BaseException", L"Message read failed at byte 3 of 10." },
        { "cut before the end line", { "reply", fixture::toHex("QMSG2.0 reply 1.0\na:1\n"), "5" },
            "MessageException", L"More data expected" },
        { "closed without a reply", { "close" }, "MessageException", L"Could not read from stream" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Util::Message reply;
        // Each row starts its own peer and connection.
        Exchange done = exchange(row.peer, TranslateRequest(), reply);
        EXPECT_EQ(done.failure.kind, row.kind);
        EXPECT_EQ(done.failure.text, row.text);
    }
}

TEST(MessageExchange, APeerThatResetsGivesASocketFailure)
{
    fixture::PythonPeer peer({ "reset" });
    Util::BufferedSocket connection(L"127.0.0.1", peer.port, Util::TypeUTF8, 16384);
    // The peer has received nothing before the request is sent.
    EXPECT_EQ(peer.Received(), "");
    fixture::Thrown failure = thrown([&] {
        TranslateRequest().Send(&connection);
        // Constructing a Message from the connection reads the reply.
        Util::Message reply(&connection);
    });
    EXPECT_EQ(failure.kind, "SocketException");
    // Depending on when the reset arrives the send or the read sees it.
    const std::wstring kTexts[] = {
        L"Error writing to socket: " + std::to_wstring(ECONNRESET),
        L"Error writing to socket: " + std::to_wstring(EPIPE),
        L"Error reading from socket: " + std::to_wstring(ECONNRESET),
    };
    // The errno value is appended to the text, so the expected texts are built from ECONNRESET and
    // EPIPE.
    EXPECT_NE(std::find(std::begin(kTexts), std::end(kTexts), failure.text), std::end(kTexts))
        << fixture::narrow(failure.text);
}
