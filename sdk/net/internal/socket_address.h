// The IPv4 address of a host and port, as connecting and listening sockets need it.
#pragma once

#include <netinet/in.h>

#include "platform/long32.h"

// Zero-fills the address and sets family, port and host, all in network byte order: a
// NULL host is every local interface, a dotted text is taken as it is, any other name
// is looked up. 0, or the resolver's own code (h_errno: HOST_NOT_FOUND, TRY_AGAIN, ...)
// when the name has no IPv4 address; errno says nothing about a lookup.
int CuSocketAddressSet(sockaddr_in* address, const char* host, CuLong port);
