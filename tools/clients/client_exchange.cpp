// One connection of a client to the media generator: connect, then send a request and
// read its reply through a buffered socket on that connection.
#include "clients/client_exchange.h"

#include <cwchar>

#include "core/exceptions.h"
#include "net/message.h"

namespace Util {

ClientExchange::ClientExchange(const wchar_t* host, CuLong port)
    : connector()
    , socket(connector.Connect(host, port, TypeUTF8))
    , buffered(socket, kBufferSize)
{
}

std::unique_ptr<Message> ClientExchange::Transact(const Message& request, const wchar_t* notReplied)
{
    request.Send(&buffered);
    auto reply = std::make_unique<Message>(&buffered);
    if (notReplied != nullptr && std::wcscmp(reply->GetCommand(), L"reply") != 0)
        throw BaseException(L"%ls", notReplied);
    return reply;
}

} // namespace Util
