// A connected pair of stream sockets: a peer thread writes through a buffer on one end
// while the caller reads through a buffer on the other.
#pragma once

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>

#include "net/buffered_socket.h"
#include "net/socket.h"

namespace fixture {

// peer(StreamBuffer&) runs in a thread on the far end, read(StreamBuffer&) in the
// caller's. The near end closes as soon as read returns, so a peer that still has
// bytes to send fails at once instead of waiting; its failures are dropped.
template <class Peer, class Read> void overSocketPair(Peer peer, Read read)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    std::thread far([&peer, end = ends[1]] {
        try {
            Util::BufferedSocket out(Util::Socket(end, Util::TypeUTF8), 16384);
            peer(static_cast<Util::StreamBuffer&>(out));
        } catch (...) {
        }
    });
    struct Joiner {
        std::thread& thread;
        ~Joiner() { thread.join(); }
    } joiner { far };
    Util::Socket socket(ends[0], Util::TypeUTF8);
    Util::StreamBuffer in(socket, 16384);
    read(in);
}

// The peer sends bytes and closes.
template <class Read> void readSent(const std::string& bytes, Read read)
{
    overSocketPair(
        [&](Util::StreamBuffer& out) {
            out.WriteBinary(bytes.data(), static_cast<CuLong>(bytes.size()));
            out.Flush();
        },
        read);
}

} // namespace fixture
