// The machine's name and interface addresses, from the platform's stand-ins.
#include "net/host_info.h"

#include <arpa/inet.h>
#include <cstdint>

#include "core/owned_buffer.h"
#include "core/text_conversion.h"
#include "platform/host_information.h"

CuLong CuHostInfoGetName(char* buffer, CuULong size)
{
    if (buffer == nullptr || size == 0)
        return -1;
    // Clearing the first byte before the platform call means a failure leaves the empty text.
    buffer[0] = '\0';
    return CuPlatformMachineName(buffer, size);
}

CuULong CuHostInfoGetIPAddress(CuLong index)
{
    std::uint32_t address = 0;
    // A missing interface and an interface whose address is 0 both give 0.
    return CuPlatformInterfaceAddress(index, address) ? address : 0;
}

std::vector<std::wstring> CuHostInfoGetIPAddresses()
{
    std::vector<std::wstring> addresses;
    for (CuLong index = 0;; ++index) {
        std::uint32_t address = 0;
        // The list stops at the first gap, so interfaces after it are never reached.
        if (!CuPlatformInterfaceAddress(index, address) || address == 0)
            return addresses;
        in_addr internet { address };
        char dotted[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &internet, dotted, sizeof dotted);
        Util::CuOwned<wchar_t> wide(CuStrDup16(dotted, 0));
        // A failed widening ends the list with the addresses gathered so far.
        if (wide == nullptr)
            return addresses;
        addresses.emplace_back(wide.get());
    }
}
