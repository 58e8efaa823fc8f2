// One protocol message held in memory: its values, and sending and receiving it.
#include "net/message.h"

#include <cwchar>

#include "core/formatted_output.h"
#include "core/owned_buffer.h"
#include "io/stream_buffer.h"
#include "net/internal/message_format.h"
#include "net/message_reader.h"

namespace Util {

namespace {

    // Stores what is read straight into the message, so that a failure keeps the
    // header and the values read before it.
    class MessageReceiver : public MessageReader {
    public:
        explicit MessageReceiver(std::wstring& command, CuULong& major, CuULong& minor,
            std::map<std::wstring, MessageEntry>& params)
            : command(command)
            , major(major)
            , minor(minor)
            , params(params)
        {
        }

    protected:
        void OnHeader(const std::wstring& newCommand, CuULong newMajor, CuULong newMinor) override
        {
            command = newCommand;
            major = newMajor;
            minor = newMinor;
        }

        void OnText(const std::wstring& name, const std::wstring& value) override
        {
            params.insert_or_assign(name, MessageEntry(value.c_str(), false));
        }

        // A file name is dropped: this reader keeps a file's bytes as a block.
        void OnBlock(const std::wstring& name, CuLong length, const wchar_t*, StreamBuffer& in) override
        {
            params.insert_or_assign(name, MessageEntry(&in, length));
        }

    private:
        std::wstring& command;
        CuULong& major;
        CuULong& minor;
        std::map<std::wstring, MessageEntry>& params;
    };

} // namespace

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

const MessageEntry* Message::find(const wchar_t* name) const
{
    auto entry = params.find(name);
    return entry == params.end() ? nullptr : &entry->second;
}

const wchar_t* Message::findText(const wchar_t* name) const
{
    const MessageEntry* entry = find(name);
    return entry == nullptr ? nullptr : entry->GetString();
}

const wchar_t* Message::GetParam(const wchar_t* name) const { return findText(name); }

CuLong Message::GetParamAsInt(const wchar_t* name, CuLong defaultValue) const
{
    const wchar_t* text = findText(name);
    return text == nullptr ? defaultValue : MessageTextToInt(text);
}

double Message::GetParamAsDouble(const wchar_t* name, double defaultValue) const
{
    const wchar_t* text = findText(name);
    return text == nullptr ? defaultValue : std::wcstod(text, nullptr);
}

bool Message::GetParamAsFlag(const wchar_t* name, bool defaultValue) const
{
    const wchar_t* text = findText(name);
    return text == nullptr ? defaultValue : MessageTextToInt(text) != 0;
}

const unsigned char* Message::GetParamAsBlock(const wchar_t* name, CuLong& length) const
{
    const MessageEntry* entry = find(name);
    if (entry == nullptr) {
        length = 0;
        return nullptr;
    }
    return entry->GetBlock(length);
}

unsigned char* Message::GetParamAsBlockPtr(const wchar_t* name, CuLong& length)
{
    auto entry = params.find(name);
    if (entry == params.end()) {
        length = 0;
        return nullptr;
    }
    return entry->second.ReleaseBlock(length);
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
    std::wstring text;
    CuSPrintf(text, L"%d", static_cast<int>(value));
    AddParam(name, text.c_str());
}

// Formatted whole, however many digits "%f" gives a large magnitude.
void Message::AddDoubleParam(const wchar_t* name, double value)
{
    std::wstring text;
    CuSPrintf(text, L"%f", value);
    AddParam(name, text.c_str());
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
