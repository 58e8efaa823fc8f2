// The IPv4 address of a host and port.
#include "net/internal/socket_address.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <netdb.h>

#include "net/socket.h"

int CuSocketAddressSet(sockaddr_in* address, const char* host, CuLong port)
{
    std::memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_port = htons(static_cast<std::uint16_t>(port));
    if (host == nullptr) {
        address->sin_addr.s_addr = htonl(INADDR_ANY);
        return 0;
    }
    if (Util::Socket::IsIPAddress(host)) {
        address->sin_addr.s_addr = inet_addr(host);
        return 0;
    }
    hostent* entry = gethostbyname(host);
    // 0 would read as an address found: a resolver that failed without a code has not
    // found the host.
    if (entry == nullptr)
        return h_errno != NETDB_SUCCESS ? h_errno : HOST_NOT_FOUND;
    if (entry->h_addrtype != AF_INET || entry->h_addr_list[0] == nullptr)
        return NO_DATA;
    std::memcpy(&address->sin_addr, entry->h_addr_list[0], sizeof address->sin_addr);
    return 0;
}
