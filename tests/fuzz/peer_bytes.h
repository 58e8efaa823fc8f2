// The fuzz input as what a peer sent on a real connection: a socket pair whose one end
// holds the bytes and then says no more, and whose other end is the client's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

struct PeerBytes {
    // The peer's end stays open for reading, so what the client writes is no failure.
    // The inputs are far smaller than the socket's buffer: all of them wait in it at once.
    PeerBytes(const std::uint8_t* data, std::size_t size)
    {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            __builtin_trap();
        if (size > 0 && send(ends[1], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
            __builtin_trap();
        shutdown(ends[1], SHUT_WR);
    }
    ~PeerBytes() { close(ends[1]); }

    // Handed to the client's socket, which closes it.
    int ClientEnd() const { return ends[0]; }

private:
    int ends[2];
};
