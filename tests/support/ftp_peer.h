// The FTP client against the scripted peer of ftp_peer.py: the peer with a client of its
// own, or with the control connection to it already made.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "inet/ftp_client.h"
#include "io/stream.h"
#include "net/buffered_socket.h"
#include "support/python_peer.h"
#include "support/test_files.h"

namespace fixture {

inline std::string ftpPeerScript()
{
    return (std::filesystem::path(__FILE__).parent_path() / "ftp_peer.py").string();
}

// A scripted FTP peer; the client's control connection is the one connection it serves.
struct FtpPeer {
    explicit FtpPeer(const std::vector<std::string>& steps)
        : peer(ftpPeerScript(), steps, "")
    {
    }

    PythonPeer peer;
    Util::FtpClient client;
};

// A peer with the control connection to it made by the test.
struct FtpSession : FtpPeer {
    explicit FtpSession(const std::vector<std::string>& steps)
        : FtpPeer(steps)
        , control(L"127.0.0.1", peer.port, Util::TypeAscii, 16384)
    {
    }

    // What the client sent, once the peer has run its steps (the connection is closed first).
    std::string Sent()
    {
        control.socket.Close();
        return peer.Received();
    }

    Util::BufferedSocket control;
};

// The steps of a peer that serves one RETR with the data given (in ftp_peer.py's
// escaped form) and confirms it.
inline std::vector<std::string> retrSteps(const std::string& data)
{
    return { "recv", "send:200 PORT ok\r\n", "recv", "send:150 here it comes\r\n", "data:" + data,
        "send:226 done\r\n", "rest" };
}

} // namespace fixture
