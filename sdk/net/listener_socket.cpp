// Listening for TCP connections and accepting them.
#include "net/listener_socket.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

#include "core/exceptions.h"
#include "core/owned_buffer.h"
#include "core/system_path.h"
#include "net/internal/socket_address.h"

namespace Util {

namespace {

    int newListeningDescriptor()
    {
        return CuSocketUsableDescriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    }

    // Polls until an event or the timeout (-1: none); an error of the poll throws.
    void waitForEvents(pollfd* waiting, nfds_t n, int milliseconds)
    {
        int ready;
        do
            ready = poll(waiting, n, milliseconds);
        while (ready < 0 && errno == EINTR);
        if (ready < 0)
            throw SocketException(
                L"Error:%d Unable to wait for a connection", static_cast<int>(Socket::GetError()));
    }

} // namespace

// A failing create leaves through the constructor, whose finished member, the
// listening socket, is destroyed and so closed.
ListenerSocket::ListenerSocket(const wchar_t* host, CuLong port, CuLong backlog)
    : socket(newListeningDescriptor(), TypeAscii)
{
    if (host == nullptr) {
        create(nullptr, port, backlog);
        return;
    }
    CuOwned<char> bytes(CuPathDupSystem(host));
    if (bytes == nullptr)
        throw SocketException(L"Error:%d Unable to get host by name", static_cast<int>(Socket::GetError()));
    create(bytes.get(), port, backlog);
}

ListenerSocket::ListenerSocket(const char* host, CuLong port, CuLong backlog)
    : socket(newListeningDescriptor(), TypeAscii)
{
    create(host, port, backlog);
}

ListenerSocket::~ListenerSocket() = default;

void ListenerSocket::create(const char* host, CuLong port, CuLong backlog)
{
    sockaddr_in address;
    if (int failure = CuSocketAddressSet(&address, host, port); failure != 0)
        throw SocketException(L"Error:%d Unable to get host by name", failure);
    int on = 1;
    setsockopt(socket.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw SocketException(L"Error:%d Unable to bind socket", static_cast<int>(Socket::GetError()));
    listen(socket.fd, static_cast<int>(backlog));
}

Socket ListenerSocket::Accept(CuLong type) const
{
    int fd = CuSocketUsableDescriptor(accept4(socket.fd, nullptr, nullptr, SOCK_CLOEXEC));
    if (fd == -1)
        throw SocketException(
            L"Error:%d accept returned NULL or invalid socket", static_cast<int>(Socket::GetError()));
    return Socket(fd, type);
}

// Any event on the listener counts as a connection, so that an error on it reaches
// Accept, which reports it.
bool ListenerSocket::WaitForConnection(const Socket& watched, bool watchedHasInput) const
{
    pollfd waiting[2] = { { socket.fd, POLLIN, 0 }, { watched.fd, POLLIN, 0 } };
    waitForEvents(waiting, 2, watchedHasInput ? 0 : -1);
    return waiting[0].revents != 0;
}

bool ListenerSocket::ConnectionWithin(int milliseconds) const
{
    pollfd waiting { socket.fd, POLLIN, 0 };
    waitForEvents(&waiting, 1, milliseconds);
    return waiting.revents != 0;
}

} // namespace Util
