// Reading one message from a buffered stream.
#include "net/message_reader.h"

#include <utility>

#include "core/exceptions.h"
#include "io/stream_buffer.h"
#include "net/message.h"
#include "net/internal/message_format.h"

namespace Util {

void MessageReader::ReadMessage(StreamBuffer& in)
{
    std::wstring line;
    if (in.ReadLine(line, nullptr) == 0)
        throw MessageException(L"Could not read from stream");
    std::wstring command;
    CuULong major;
    CuULong minor;
    Message::CheckMessageHeader(line, command, major, minor);
    OnHeader(command, major, minor);

    for (;;) {
        if (in.ReadLine(line, nullptr) == 0)
            throw MessageException(L"More data expected");
        if (line == kLastLine)
            return;
        std::size_t colon = line.find(L':');
        if (colon != std::wstring::npos) {
            std::wstring name = line.substr(0, colon);
            UnescapeMessageText(line, colon + 1);
            OnText(std::move(name), line);
            continue;
        }
        std::size_t at = line.find(L'@');
        if (at == std::wstring::npos)
            throw MessageException(L"Illegal parameter");
        // The number stops at a second "@", so the length is the same with or without
        // a file name behind it.
        CuLong length = MessageTextToInt(line.c_str() + at + 1);
        if (length < 0)
            throw MessageException(L"Illegal block size");
        std::size_t second = line.find(L'@', at + 1);
        const wchar_t* fileName = second == std::wstring::npos ? nullptr : line.c_str() + second + 1;
        OnBlock(line.substr(0, at), length, fileName, in);
    }
}

} // namespace Util
