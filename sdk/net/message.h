// One protocol message held in memory: a command, its version and named parameter
// values, sent and received in the wire format.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "core/owned_buffer.h"
#include "net/message_entry.h"
#include "platform/long32.h"

namespace Util {

class MessageParamsTable;
class StreamBuffer;

// Parameters are kept, and sent, in ascending order of name, one value per name; the
// message owns a copy of every value. A message never holds file values: a file
// parameter it receives becomes a block under its bare name. Received texts stay in
// the UTF-8 they arrived in until a wide getter asks for one. The const members may be
// called from several threads at once, as the standard library's may.
class Message {
public:
    Message();
    Message(const wchar_t* command, CuULong major, CuULong minor);
    // Reads one message from the buffer; it exists only when it was read completely.
    explicit Message(StreamBuffer* in);
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    virtual ~Message();

    const wchar_t* GetCommand() const { return command.c_str(); }
    CuULong GetCommandMajorVersion() const { return commandMajor; }
    CuULong GetCommandMinorVersion() const { return commandMinor; }

    // NULL when the parameter is missing or a block.
    const wchar_t* GetParam(const wchar_t* name) const;
    // The same text in UTF-8, with a zero byte after it and its count of bytes in
    // length when that is given; valid until the message next changes.
    const char* GetParamUTF8(const wchar_t* name, std::size_t* length = nullptr) const;
    // Takes that text out (free it with CuFree), so that a long one is used where it
    // lies; the parameter stays as an empty text. NULL when it is missing or a block,
    // and length is left as it was.
    CuOwned<char> TakeParamUTF8(const wchar_t* name, std::size_t& length);
    // The number converters give their default when the parameter is missing or a
    // block; a text without a number gives 0.
    CuLong GetParamAsInt(const wchar_t* name, CuLong defaultValue) const;
    double GetParamAsDouble(const wchar_t* name, double defaultValue) const;
    bool GetParamAsFlag(const wchar_t* name, bool defaultValue) const;
    // The bytes stay the message's. A missing parameter gives NULL and length 0; a text
    // gives NULL and leaves length as it was.
    const unsigned char* GetParamAsBlock(const wchar_t* name, CuLong& length) const;
    // Takes the bytes out (free them with CuFree); the parameter stays as an empty
    // block. Missing: NULL and length 0. A text or an empty block: NULL, length as it was.
    unsigned char* GetParamAsBlockPtr(const wchar_t* name, CuLong& length);

    // Each replaces any earlier value of that name, whatever its kind.
    void AddParam(const wchar_t* name, const wchar_t* value);
    void AddParam(const std::wstring& name, const std::wstring& value);
    void AddFlagParam(const wchar_t* name, bool value);
    void AddIntParam(const wchar_t* name, CuLong value);
    // Six digits after the point.
    void AddDoubleParam(const wchar_t* name, double value);
    // A copy of the bytes; a length below 1 stores an empty block.
    void AddBlockParam(const wchar_t* name, const void* bytes, CuLong length);
    // The same, and the caller's buffer (from CuMalloc) is freed before the call
    // returns, whatever the length.
    void AddBlockPtrParam(const wchar_t* name, void* bytes, CuLong length);

    // Writes the whole message and flushes the buffer. A command that is empty or holds
    // white space, or a name that is empty or holds ':', '@', CR or LF, would split the
    // lines the reader takes as structure: it throws BaseException before anything is
    // written.
    void Send(StreamBuffer* out) const;
    // Reads one message into this one: the header is replaced, and each value received
    // replaces the one of its name; parameters it does not name stay. A failure keeps
    // what was read up to it.
    void Receive(StreamBuffer* in);

    // Checks a header line and parses the command and its version out of it; the
    // format's failures throw MessageException.
    static void CheckMessageHeader(
        const std::wstring& line, std::wstring& command, CuULong& major, CuULong& minor);

private:
    std::wstring command;
    CuULong commandMajor;
    CuULong commandMinor;
    // Sorted when a message is received; an adder keeps its own names in order.
    std::unique_ptr<MessageParamsTable> params;
};

} // namespace Util
