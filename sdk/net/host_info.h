// The local machine's name and the IPv4 addresses of its network interfaces. Like all
// Cu functions they report by their results and never throw.
#pragma once

#include <string>
#include <vector>

#include "platform/long32.h"

// The machine name as terminated 8-bit text in buffer (size bytes), and its length;
// -1 when there is no name or it does not fit with its terminator. The first byte is
// cleared first whenever there is one, so a failure leaves the empty text.
CuLong CuHostInfoGetName(char* buffer, CuULong size);
// The IPv4 address of interface index (0 for the first) in network byte order; 0 when
// there is no such interface.
CuULong CuHostInfoGetIPAddress(CuLong index);
// The addresses of interfaces 0, 1, 2, ... in dotted decimal (192.168.0.2), up to the
// first index without an interface or with the address 0.
std::vector<std::wstring> CuHostInfoGetIPAddresses();
