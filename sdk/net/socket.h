// A TCP descriptor as a byte stream: connected or listening, shared by its copies,
// closed by the last of them.
#pragma once

#include "io/stream.h"
#include "platform/long32.h"

namespace Util {

// Every call blocks: no time-outs are set. Failures throw SocketException with the
// system error number in the text. A socket never sets the CR-LF flag, so every line
// written to it ends in LF alone.
class Socket : public Stream {
public:
    // Owns the descriptor; 0 and negative descriptors are refused.
    Socket(int descriptor, CuLong type);
    Socket(const Socket& other);
    // The last copy of the old connection closes it before the new one is shared.
    Socket& operator=(const Socket& other);
    ~Socket() override;

    // Shuts the connection down and closes it when this is the last copy; a copy that
    // others share is left as it is.
    void Close();

    // One receive: the bytes received, 0 once the peer has closed. A signal that
    // interrupts it is no failure.
    CuLong BlockRead(void* block, CuLong n) override;
    // The whole block or a failure; a signal that interrupts the send is no failure.
    CuLong BlockWrite(const void* block, CuLong n) override;

    // In network byte order: the first byte in memory is the first octet.
    CuULong GetLocalAddress() const;
    // In host byte order.
    unsigned short GetLocalPort() const;
    // The connected peer's address, in network byte order as GetLocalAddress.
    CuULong GetPeerAddress() const;
    // True when the peer has closed and nothing it sent is left to receive. Never waits.
    bool PeerHasClosed() const;

    // True when four numbers joined by '.' start the text, none above 255. As the scan
    // it stands for, it skips white space before each number, takes signs (a negative
    // part passes) and ignores what follows the fourth.
    static bool IsIPAddress(const char* text);
    // The same on the bytes the system would be given for the text (core/system_path.h).
    static bool IsIPAddress(const wchar_t* text);
    // The calling thread's system error number.
    static short GetError();

    // Accepted and ignored: sockets block without a time-out.
    void SetReadTimeout(CuLong milliseconds);
    void SetWriteTimeout(CuLong milliseconds);
    static CuLong sDefaultReadTimeout;
    static CuLong sDefaultWriteTimeout;

    // 0 once closed.
    int fd;
};

} // namespace Util

// A new descriptor as a socket may hold it: 0 stands for a closed socket, so a socket
// that the system numbered 0 (standard input was closed) is closed at once, not
// leaked, and -1 is returned as for a failed call. Any other value is returned as it is.
int CuSocketUsableDescriptor(int fd);
