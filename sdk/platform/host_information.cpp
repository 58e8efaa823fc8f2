// Linux: the machine name from gethostname, interface addresses from getifaddrs.
#include "platform/host_information.h"

#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

int CuPlatformMachineName(char* buffer, std::size_t size)
{
    // Longer than any name Linux keeps (64 bytes), so the name always ends inside.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return -1;
    std::size_t length = std::strlen(name);
    if (buffer == nullptr || length >= size)
        return -1;
    std::memcpy(buffer, name, length + 1);
    return static_cast<int>(length);
}

bool CuPlatformInterfaceAddress(CuLong index, std::uint32_t& address)
{
    ifaddrs* list = nullptr;
    if (index < 0 || getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if (index-- == 0) {
            address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
            found = true;
        }
    }
    freeifaddrs(list);
    return found;
}
