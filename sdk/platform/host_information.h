// The machine's name and the IPv4 addresses of its network interfaces: the stand-ins
// for what Carbon's machine name and interface query gave the original.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/long32.h"

// Writes the name that gethostname reports, terminated, into buffer (size bytes) and
// returns its length in bytes; -1 when there is no name or it does not fit, and then
// nothing is written.
int CuPlatformMachineName(char* buffer, std::size_t size);

// The IPv4 address (network byte order) of the interface address numbered index from
// 0, in the order getifaddrs lists them; false when there is none of that number.
bool CuPlatformInterfaceAddress(CuLong index, std::uint32_t& address);
