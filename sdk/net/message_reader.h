// Reading one message from a buffered stream: the header line, the parameter lines and
// the raw bytes of their blocks, up to the end line. Every reader of messages runs this
// one loop and says only what it keeps of each part.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/long32.h"

namespace Util {

class Blob;
class StreamBuffer;

class MessageReader {
public:
    // The first failure ends the reading and leaves the rest of the message unread:
    // MessageException for the format, BaseException for raw bytes that do not arrive,
    // and the stream's own exceptions.
    void ReadMessage(StreamBuffer& in);

protected:
    ~MessageReader() = default;

    virtual void OnHeader(const std::wstring& command, CuULong major, CuULong minor) = 0;
    // A text parameter as it arrived, in UTF-8: the name, and the value with its escapes
    // undone at the start of value (its length; a zero byte after it) holding characters
    // characters. The handler may take the value's bytes over with Blob::Release. By
    // default both are widened and handed to OnText.
    virtual void OnTextUTF8(std::string_view name, Blob& value, std::size_t characters);
    // The value with its escapes undone. The name is the handler's to keep. Only the
    // default OnTextUTF8 calls it.
    virtual void OnText(std::wstring name, const std::wstring& value);
    // Exactly length raw bytes (0 or more) follow in the buffer, and the handler takes
    // them all. fileName is NULL unless a second "@" named a file.
    virtual void OnBlock(const std::wstring& name, CuLong length, const wchar_t* fileName, StreamBuffer& in)
        = 0;
};

} // namespace Util
