// Opening client connections.
#include "net/connector_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include "core/exceptions.h"
#include "core/owned_buffer.h"
#include "core/system_path.h"
#include "net/internal/socket_address.h"

namespace Util {

Socket ConnectorSocket::Connect(sockaddr_in& address, CuLong type) const
{
    int fd = CuSocketUsableDescriptor(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd == -1)
        throw SocketException(L"Error:%i Invalid socket", static_cast<int>(Socket::GetError()));
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // close() may change errno: the failure of connect is the one to report.
        int failure = Socket::GetError();
        close(fd);
        throw SocketException(L"Error:%i Unable to connect socket", failure);
    }
    return Socket(fd, type);
}

Socket ConnectorSocket::Connect(const char* host, CuLong port, CuLong type) const
{
    sockaddr_in address;
    if (int failure = CuSocketAddressSet(&address, host, port); failure != 0)
        throw SocketException(L"Error:%i Unable to get host by name", failure);
    return Connect(address, type);
}

Socket ConnectorSocket::Connect(const wchar_t* host, CuLong port, CuLong type) const
{
    // The name the system is asked about is the one given, byte for byte: '127.0.0.1'
    // with more behind it must not be cut down to that address.
    CuOwned<char> bytes(CuPathDupSystem(host));
    if (bytes == nullptr)
        throw SocketException(L"Error:%i Unable to get host by name", static_cast<int>(Socket::GetError()));
    return Connect(bytes.get(), port, type);
}

} // namespace Util
