// Listening for TCP connections on a local address and port, and accepting them.
#pragma once

#include "net/socket.h"
#include "platform/long32.h"

namespace Util {

class ListenerSocket {
public:
    // A NULL host listens on every local interface; port 0 lets the system pick one,
    // which socket.GetLocalPort() reports. The host reaches the resolver as its UTF-8
    // bytes (core/system_path.h).
    ListenerSocket(const wchar_t* host, CuLong port, CuLong backlog);
    ListenerSocket(const char* host, CuLong port, CuLong backlog);
    ~ListenerSocket();

    // Waits for one connection; it lives on by itself, in the given stream type.
    Socket Accept(CuLong type) const;
    // Waits until a connection can be accepted or, sooner, the watched socket has input
    // or its end; when watchedHasInput (a buffer already holds some) it only looks. True
    // when a connection can be accepted, whatever the watched socket holds.
    bool WaitForConnection(const Socket& watched, bool watchedHasInput) const;
    // Waits up to milliseconds for a connection alone; true when one can be accepted.
    bool ConnectionWithin(int milliseconds) const;

    // Read directly by its users for its local address and port.
    Socket socket;

private:
    void create(const char* host, CuLong port, CuLong backlog);
};

} // namespace Util
