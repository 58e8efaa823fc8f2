// Opening client connections: to an IPv4 address, or to a host given by name or as
// dotted text, and a port.
#pragma once

#include "net/socket.h"
#include "platform/long32.h"

// Callers that connect by address include <netinet/in.h> themselves.
struct sockaddr_in;

namespace Util {

class ConnectorSocket {
public:
    ConnectorSocket() = default;
    ~ConnectorSocket() = default;

    // The new connection carries text in the given stream type.
    Socket Connect(sockaddr_in& address, CuLong type) const;
    Socket Connect(const char* host, CuLong port, CuLong type) const;
    // The host reaches the resolver as its UTF-8 bytes (core/system_path.h); a host with
    // no such bytes fails like a name with no address, with the errno of the conversion.
    Socket Connect(const wchar_t* host, CuLong port, CuLong type) const;
};

} // namespace Util
