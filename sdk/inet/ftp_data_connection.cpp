// The data connection of one FTP transfer in active mode.
#include "inet/internal/ftp_data_connection.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/socket.h>

#include "core/exceptions.h"
#include "core/formatted_output.h"
#include "io/stream.h"

namespace Util {

namespace {

    // The address's bytes in network order: the first is the first octet.
    struct Octets {
        explicit Octets(CuULong address)
        {
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&address);
            for (int i = 0; i < 4; ++i)
                part[i] = bytes[i];
        }
        int part[4];
    };

    std::wstring dottedText(CuULong address)
    {
        Octets octets(address);
        std::wstring text;
        CuSPrintf(text, L"%d.%d.%d.%d", octets.part[0], octets.part[1], octets.part[2], octets.part[3]);
        return text;
    }

    // How long the connection of a server that has replied its completion may take to
    // arrive after the reply: the two connections are not ordered, on a loaded machine
    // or a real network, yet it is on its way.
    const int kLateConnectionMilliseconds = 5000;

    // Whether the reply waiting on the control connection is a completion (226, 250),
    // told by its first four bytes where they lie, without reading them: the pushed-back
    // byte, the read-ahead, then the socket, waiting for them as a read of the reply would.
    bool completionAhead(BufferedSocket& control)
    {
        char head[5] = {};
        std::size_t have = 0;
        if (control.pushback != -1)
            head[have++] = static_cast<char>(control.pushback);
        for (const unsigned char* at = control.readPos; at != control.readEnd && have < 4; ++at)
            head[have++] = static_cast<char>(*at);
        if (have < 4) {
            ssize_t got;
            do
                got = recv(control.socket.fd, head + have, 4 - have, MSG_PEEK | MSG_WAITALL);
            while (got < 0 && errno == EINTR);
            if (got != static_cast<ssize_t>(4 - have))
                return false;
        }
        return (std::strncmp(head, "226", 3) == 0 || std::strncmp(head, "250", 3) == 0)
            && (head[3] == ' ' || head[3] == '-');
    }

} // namespace

FtpDataConnection::FtpDataConnection(BufferedSocket& control)
    : listener(dottedText(control.socket.GetLocalAddress()).c_str(), 0, 1)
    , serverAddress(control.socket.GetPeerAddress())
{
}

CuLong FtpDataConnection::Announce(FtpClient& client, BufferedSocket& control)
{
    Octets octets(listener.socket.GetLocalAddress());
    unsigned port = listener.socket.GetLocalPort();
    std::wstring command;
    CuSPrintf(command, L"PORT %d,%d,%d,%d,%d,%d", octets.part[0], octets.part[1], octets.part[2],
        octets.part[3], static_cast<int>(port / 256), static_cast<int>(port % 256));
    client.WriteCommand(control, command.c_str());
    return client.ReadResponseCode(control);
}

std::optional<Socket> FtpDataConnection::Accept(BufferedSocket& control)
{
    // A server that cannot reach our port (a firewall, address translation) says so on
    // the control connection and waits for us.
    if (!listener.WaitForConnection(control.socket, control.UnreadCount() > 0)
        && !(completionAhead(control) && listener.ConnectionWithin(kLateConnectionMilliseconds)))
        return std::nullopt;
    Socket connection = listener.Accept(TypeAscii);
    CuULong peer = connection.GetPeerAddress();
    if (peer != serverAddress)
        throw BaseException(L"Error:Data connection from %ls refused: the server is %ls",
            dottedText(peer).c_str(), dottedText(serverAddress).c_str());
    return connection;
}

} // namespace Util
