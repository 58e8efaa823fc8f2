// One connection of a client to the media generator: connect, then send requests and
// read replies through a buffered socket on that connection.
#include "text/client_exchange.h"

#include "net/message.h"

namespace Util {

ClientExchange::ClientExchange(const wchar_t* host, CuLong port)
    : connector()
    , socket(connector.Connect(host, port, TypeUTF8))
    , buffered(socket, kBufferSize)
{
}

void ClientExchange::Send(const Message& request) { request.Send(&buffered); }

} // namespace Util
