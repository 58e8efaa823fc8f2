// Reading one message from a buffered stream.
#include "net/message_reader.h"

#include <utility>

#include "core/blob.h"
#include "core/exceptions.h"
#include "io/stream_buffer.h"
#include "net/internal/message_format.h"
#include "net/internal/message_utf8.h"
#include "net/message.h"

namespace Util {

namespace {

    // The first size of the line buffer, which doubles from there for longer lines.
    const CuULong kLineBlock = 4096;

} // namespace

void MessageReader::ReadMessage(StreamBuffer& in)
{
    std::wstring header;
    if (in.ReadLine(header, nullptr) == 0)
        throw MessageException(L"Could not read from stream");
    std::wstring command;
    CuULong major;
    CuULong minor;
    Message::CheckMessageHeader(header, command, major, minor);
    OnHeader(command, major, minor);

    // Parameter lines stay in the bytes they arrived in: a text value is unescaped in
    // place and handed over without a wide copy.
    Blob line(kLineBlock);
    std::string name;
    for (;;) {
        CuULong characters = 0;
        if (in.ReadLineUTF8(line, characters) == 0)
            throw MessageException(L"More data expected");
        char* bytes = static_cast<char*>(line.GetPointer());
        std::string_view text(bytes, line.GetLength());
        if (text == ":")
            return;
        std::size_t colon = text.find(':');
        if (colon != std::string_view::npos) {
            name.assign(bytes, colon);
            std::size_t escapes = 0;
            std::size_t length = UnescapeMessageUTF8(bytes, colon + 1, text.size(), escapes);
            // The line held the name, ":" and the escapes as well, so the zero fits.
            bytes[length] = 0;
            line.SetLength(static_cast<CuULong>(length));
            OnTextUTF8(name, line, characters - CountMessageUTF8(name) - 1 - escapes);
            continue;
        }
        std::size_t at = text.find('@');
        if (at == std::string_view::npos)
            throw MessageException(L"Illegal parameter");
        std::wstring wide;
        WidenMessageUTF8(text, wide);
        std::size_t wideAt = wide.find(L'@');
        // The number stops at a second "@", so the length is the same with or without
        // a file name behind it.
        CuLong length = MessageTextToInt(wide.c_str() + wideAt + 1);
        if (length < 0)
            throw MessageException(L"Illegal block size");
        std::size_t second = wide.find(L'@', wideAt + 1);
        const wchar_t* fileName = second == std::wstring::npos ? nullptr : wide.c_str() + second + 1;
        OnBlock(wide.substr(0, wideAt), length, fileName, in);
    }
}

void MessageReader::OnTextUTF8(std::string_view name, Blob& value, std::size_t)
{
    std::wstring wideName;
    std::wstring wideValue;
    WidenMessageUTF8(name, wideName);
    WidenMessageUTF8(
        std::string_view(static_cast<const char*>(value.GetPointer()), value.GetLength()), wideValue);
    OnText(std::move(wideName), wideValue);
}

void MessageReader::OnText(std::wstring, const std::wstring&) { }

} // namespace Util
