// Reading a message straight into the fields of a message class: the header, and each
// value under its name, the later value of a name replacing the earlier one.
#pragma once

#include <string>

#include "net/internal/message_params.h"
#include "net/message_reader.h"
#include "platform/long32.h"

namespace Util {

// What is read is stored at once, so that a failure keeps the header and the values
// read before it.
class MessageReceiver : public MessageReader {
public:
    MessageReceiver(std::wstring& command, CuULong& major, CuULong& minor, MessageParams& params);

protected:
    void OnHeader(const std::wstring& newCommand, CuULong newMajor, CuULong newMinor) override;
    // Writers send the parameters in ascending order of name, so each new one is tried
    // at the end first; any order still gives the same map. The value stays in UTF-8.
    void OnTextUTF8(std::string_view name, Blob& value, std::size_t characters) override;
    // A file name is dropped: a file's bytes are kept as a block under the bare name.
    void OnBlock(const std::wstring& name, CuLong length, const wchar_t* fileName, StreamBuffer& in) override;

    MessageParams& params;

private:
    std::wstring& command;
    CuULong& major;
    CuULong& minor;
};

} // namespace Util
