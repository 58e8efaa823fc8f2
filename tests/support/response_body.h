// What the HTTP tests read back from a client: its response body as bytes.
#pragma once

#include <string>

#include "inet/http_client.h"

namespace fixture {

// "(none)" when the client holds no body.
inline std::string responseBody(const Util::HttpClient& client)
{
    CuLong length = -1;
    const unsigned char* bytes = client.GetResponseBody(&length);
    return bytes == nullptr ? "(none)" : std::string(reinterpret_cast<const char*>(bytes), length);
}

} // namespace fixture
