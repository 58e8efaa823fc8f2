// Reading a message straight into the fields of a message class.
#include "net/internal/message_receiver.h"

#include "core/blob.h"
#include "net/internal/message_utf8.h"

namespace Util {

// Holds references to the caller's fields and fills them as ReadMessage runs, so it must not
// outlive them.
MessageReceiver::MessageReceiver(std::wstring& command, CuULong& major, CuULong& minor, MessageParams& params)
    : params(params)
    , command(command)
    , major(major)
    , minor(minor)
{
}

void MessageReceiver::OnHeader(const std::wstring& newCommand, CuULong newMajor, CuULong newMinor)
{
    command = newCommand;
    major = newMajor;
    minor = newMinor;
}

void MessageReceiver::OnTextUTF8(std::string_view name, Blob& value, std::size_t characters)
{
    std::wstring wideName;
    WidenMessageUTF8(name, wideName);
    // The end hint and insert_or_assign let a later value of the same name replace an earlier one.
    // The value's bytes are taken over without a wide copy.
    params.insert_or_assign(params.end(), std::move(wideName), TakeMessageText(value, characters));
}

void MessageReceiver::OnBlock(const std::wstring& name, CuLong length, const wchar_t*, StreamBuffer& in)
{
    // The entry is given the stream to take the length raw bytes that follow, as OnBlock requires.
    // The file name is ignored here.
    params.insert_or_assign(params.end(), name, MessageEntry(&in, length));
}

} // namespace Util
