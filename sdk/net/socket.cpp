// A TCP descriptor as a byte stream shared by its copies.
#include "net/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/exceptions.h"
#include "core/owned_buffer.h"
#include "core/system_path.h"

namespace Util {

namespace {

    int errorNumber() { return static_cast<int>(Socket::GetError()); }

    // One part of a dotted address as "%d" scans it: white space, a sign, digits.
    bool scanPart(const char*& text, long& value)
    {
        char* end = nullptr;
        value = std::strtol(text, &end, 10);
        if (end == text)
            return false;
        text = end;
        return true;
    }

    bool getLocalName(int fd, sockaddr_in& address)
    {
        socklen_t length = sizeof address;
        return getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    }

} // namespace

CuLong Socket::sDefaultReadTimeout = -1;
CuLong Socket::sDefaultWriteTimeout = -1;

Socket::Socket(int descriptor, CuLong type)
    : Stream(type)
    , fd(descriptor)
{
    if (descriptor <= 0)
        throw SocketException(L"Invalid socket: %d", errorNumber());
}

Socket::Socket(const Socket& other) = default;

Socket& Socket::operator=(const Socket& other)
{
    if (this == &other)
        return *this;
    Close();
    Stream::operator=(other);
    fd = other.fd;
    return *this;
}

Socket::~Socket() { Close(); }

void Socket::Close()
{
    if (fd == 0 || !isLastHolder())
        return;
    shutdown(fd, SHUT_RDWR);
    close(fd);
    fd = 0;
}

// A signal handled without SA_RESTART interrupts a blocked call: it is no failure.
CuLong Socket::BlockRead(void* block, CuLong n)
{
    ssize_t got;
    do
        got = recv(fd, block, n < 0 ? 0 : static_cast<std::size_t>(n), 0);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        throw SocketException(L"Error reading from socket: %d", errorNumber());
    return static_cast<CuLong>(got);
}

// A blocking send stops short only when a signal interrupts it after some bytes went
// out: the rest follows. MSG_NOSIGNAL: a peer that has gone away gives the exception,
// not SIGPIPE.
CuLong Socket::BlockWrite(const void* block, CuLong n)
{
    const char* rest = static_cast<const char*>(block);
    std::size_t left = n < 0 ? 0 : static_cast<std::size_t>(n);
    for (;;) {
        ssize_t sent = send(fd, rest, left, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0)
            throw SocketException(L"Error writing to socket: %d", errorNumber());
        rest += sent;
        left -= static_cast<std::size_t>(sent);
        if (left == 0)
            return n;
    }
}

CuULong Socket::GetLocalAddress() const
{
    sockaddr_in address {};
    if (!getLocalName(fd, address))
        throw SocketException(L"Error getting local address for socket: %d", errorNumber());
    return address.sin_addr.s_addr;
}

unsigned short Socket::GetLocalPort() const
{
    sockaddr_in address {};
    if (!getLocalName(fd, address))
        throw SocketException(L"Error gettin local port for socket: %d", errorNumber());
    return ntohs(address.sin_port);
}

CuULong Socket::GetPeerAddress() const
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw SocketException(L"Error getting peer address for socket: %d", errorNumber());
    return address.sin_addr.s_addr;
}

// MSG_PEEK leaves what has arrived for the reads that follow.
bool Socket::PeerHasClosed() const
{
    char byte;
    ssize_t got;
    do
        got = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    return got == 0;
}

bool Socket::IsIPAddress(const char* text)
{
    if (text == nullptr)
        return false;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *text++ != '.')
            return false;
        long value;
        if (!scanPart(text, value) || value > 255)
            return false;
    }
    return true;
}

bool Socket::IsIPAddress(const wchar_t* text)
{
    CuOwned<char> bytes(CuPathDupSystem(text));
    return IsIPAddress(bytes.get());
}

short Socket::GetError() { return static_cast<short>(errno); }

void Socket::SetReadTimeout(CuLong) { }

void Socket::SetWriteTimeout(CuLong) { }

} // namespace Util

int CuSocketUsableDescriptor(int fd)
{
    if (fd != 0)
        return fd;
    close(fd);
    return -1;
}
