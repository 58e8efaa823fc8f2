// One protocol message held in memory: its values, and sending and receiving it.
#include "net/message.h"

#include "core/owned_buffer.h"
#include "io/stream_buffer.h"
#include "net/internal/message_format.h"
#include "net/internal/message_params.h"
#include "net/internal/message_receiver.h"

namespace Util {

Message::Message()
    : commandMajor(0)
    , commandMinor(0)
{
}

Message::Message(const wchar_t* command, CuULong major, CuULong minor)
    : command(command)
    , commandMajor(major)
    , commandMinor(minor)
{
}

Message::Message(StreamBuffer* in)
    : Message()
{
    Receive(in);
}

Message::~Message() = default;

const wchar_t* Message::GetParam(const wchar_t* name) const { return FindParamText(params, name); }

CuLong Message::GetParamAsInt(const wchar_t* name, CuLong defaultValue) const
{
    return ParamAsInt(params, name, defaultValue);
}

double Message::GetParamAsDouble(const wchar_t* name, double defaultValue) const
{
    return ParamAsDouble(params, name, defaultValue);
}

bool Message::GetParamAsFlag(const wchar_t* name, bool defaultValue) const
{
    return ParamAsFlag(params, name, defaultValue);
}

const unsigned char* Message::GetParamAsBlock(const wchar_t* name, CuLong& length) const
{
    return ParamAsBlock(params, name, length);
}

unsigned char* Message::GetParamAsBlockPtr(const wchar_t* name, CuLong& length)
{
    return TakeParamBlock(params, name, length);
}

void Message::store(const wchar_t* name, MessageEntry value)
{
    params.insert_or_assign(name, std::move(value));
}

void Message::AddParam(const wchar_t* name, const wchar_t* value) { store(name, MessageEntry(value, false)); }

void Message::AddParam(const std::wstring& name, const std::wstring& value)
{
    AddParam(name.c_str(), value.c_str());
}

void Message::AddFlagParam(const wchar_t* name, bool value) { AddParam(name, value ? L"1" : L"0"); }

void Message::AddIntParam(const wchar_t* name, CuLong value)
{
    AddParam(name, MessageIntText(value).c_str());
}

void Message::AddDoubleParam(const wchar_t* name, double value)
{
    AddParam(name, MessageDoubleText(value).c_str());
}

void Message::AddBlockParam(const wchar_t* name, const void* bytes, CuLong length)
{
    store(name, MessageEntry(bytes, length));
}

void Message::AddBlockPtrParam(const wchar_t* name, void* bytes, CuLong length)
{
    CuOwned<void> taken(bytes);
    AddBlockParam(name, taken.get(), length);
}

void Message::Send(StreamBuffer* out) const
{
    CheckMessageCommand(command.c_str());
    for (const auto& entry : params)
        CheckMessageParamName(entry.first.c_str());
    WriteMessageHeader(*out, command.c_str(), commandMajor, commandMinor);
    for (const auto& [name, value] : params) {
        if (value.IsString()) {
            WriteTextParamLine(*out, name.c_str(), value.GetString());
        } else {
            CuLong length = 0;
            const unsigned char* bytes = value.GetBlock(length);
            WriteBlockParamLine(*out, name.c_str(), length);
            out->WriteBinary(bytes, length);
        }
    }
    out->WriteLine(kLastLine, nullptr);
    out->Flush();
}

void Message::Receive(StreamBuffer* in)
{
    MessageReceiver receiver(command, commandMajor, commandMinor, params);
    receiver.ReadMessage(*in);
}

} // namespace Util
