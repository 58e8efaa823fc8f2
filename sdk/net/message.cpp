// One protocol message held in memory: its values, and sending and receiving it.
#include "net/message.h"

#include <cwchar>

#include "core/blob.h"
#include "core/owned_buffer.h"
#include "io/stream_buffer.h"
#include "net/internal/message_format.h"
#include "net/internal/message_params_table.h"
#include "net/internal/message_utf8.h"
#include "net/message_reader.h"

namespace Util {

namespace {

    // Reads straight into the message's fields and its table.
    class TableReceiver final : public MessageReader {
    public:
        // Holds references into one Message's own fields, so each callback writes into that
        // message straight away, and the receiver must not outlive it.
        TableReceiver(std::wstring& command, CuULong& major, CuULong& minor, MessageParamsTable& params)
            : command(command)
            , major(major)
            , minor(minor)
            , params(params)
        {
        }

    protected:
        // The header is replaced as soon as it is parsed, so a read that fails later still leaves
        // the new command and version in place.
        void OnHeader(const std::wstring& newCommand, CuULong newMajor, CuULong newMinor) override
        {
            command = newCommand;
            major = newMajor;
            minor = newMinor;
        }
        void OnTextUTF8(std::string_view name, Blob& value, std::size_t characters) override
        {
            // The text stays as the UTF-8 bytes it arrived in, with its count of characters; its
            // wide form is made only when a getter first asks for it.
            params.AddText(name, value, characters);
        }
        // A file name is dropped: a file's bytes are kept as a block under the bare name.
        void OnBlock(const std::wstring& name, CuLong length, const wchar_t*, StreamBuffer& in) override
        {
            // The table is keyed by the name's UTF-8 bytes.
            std::string bytes;
            AppendMessageNameUTF8(bytes, name);
            // The entry reads the block's length bytes from the stream right here, because they
            // follow the parameter line directly and must be taken before the next line.
            params.Add(bytes, MessageEntry(&in, length));
        }

    private:
        std::wstring& command;
        CuULong& major;
        CuULong& minor;
        MessageParamsTable& params;
    };

} // namespace

// The table is made in every constructor, so the members below use params without a null check.
Message::Message()
    : commandMajor(0)
    , commandMinor(0)
    , params(std::make_unique<MessageParamsTable>())
{
}

Message::Message(const wchar_t* command, CuULong major, CuULong minor)
    : command(command)
    , commandMajor(major)
    , commandMinor(minor)
    , params(std::make_unique<MessageParamsTable>())
{
}

Message::Message(StreamBuffer* in)
    : Message()
{
    // The table already exists through the delegated constructor; if Receive throws, the exception
    // leaves the constructor.
    Receive(in);
}

Message::~Message() = default;

const wchar_t* Message::GetParam(const wchar_t* name) const
{
    std::ptrdiff_t index = params->Find(name);
    // A negative index means the name is missing; TextAt gives NULL for a block, which is why a
    // block name also gives NULL.
    return index < 0 ? nullptr : params->TextAt(static_cast<std::size_t>(index));
}

const char* Message::GetParamUTF8(const wchar_t* name, std::size_t* length) const
{
    std::ptrdiff_t index = params->Find(name);
    if (index < 0)
        return nullptr;
    std::size_t bytes = 0;
    const char* text = params->TextUTF8At(static_cast<std::size_t>(index), &bytes);
    // The length is written only when a text is found, so a block leaves the caller's value as it
    // was.
    if (text != nullptr && length != nullptr)
        *length = bytes;
    return text;
}

CuOwned<char> Message::TakeParamUTF8(const wchar_t* name, std::size_t& length)
{
    std::ptrdiff_t index = params->Find(name);
    if (index < 0)
        return nullptr;
    return params->TakeTextUTF8At(static_cast<std::size_t>(index), length);
}

CuLong Message::GetParamAsInt(const wchar_t* name, CuLong defaultValue) const
{
    const wchar_t* text = GetParam(name);
    return text == nullptr ? defaultValue : MessageTextToInt(text);
}

double Message::GetParamAsDouble(const wchar_t* name, double defaultValue) const
{
    const wchar_t* text = GetParam(name);
    // wcstod reads the longest number at the front: "2.5x" gives 2.5, and "abc" gives 0.0.
    return text == nullptr ? defaultValue : std::wcstod(text, nullptr);
}

bool Message::GetParamAsFlag(const wchar_t* name, bool defaultValue) const
{
    const wchar_t* text = GetParam(name);
    // Any nonzero number counts as true: "2" gives true, while "0" and a text without a number
    // give false.
    return text == nullptr ? defaultValue : MessageTextToInt(text) != 0;
}

const unsigned char* Message::GetParamAsBlock(const wchar_t* name, CuLong& length) const
{
    std::ptrdiff_t index = params->Find(name);
    if (index < 0) {
        // Only a missing name clears length; for a text, BlockAt decides what happens to length.
        length = 0;
        return nullptr;
    }
    return params->BlockAt(static_cast<std::size_t>(index), length);
}

unsigned char* Message::GetParamAsBlockPtr(const wchar_t* name, CuLong& length)
{
    std::ptrdiff_t index = params->Find(name);
    if (index < 0) {
        length = 0;
        return nullptr;
    }
    return params->TakeBlockAt(static_cast<std::size_t>(index), length);
}

void Message::AddParam(const wchar_t* name, const wchar_t* value)
{
    // Set replaces an entry of the same name, whatever its kind, with a wide copy of the value.
    params->Set(name, MessageEntry(value, false));
}

void Message::AddParam(const std::wstring& name, const std::wstring& value)
{
    AddParam(name.c_str(), value.c_str());
}

// Written as "1" or "0", which GetParamAsFlag reads back through MessageTextToInt.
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
    params->Set(name, MessageEntry(bytes, length));
}

void Message::AddBlockPtrParam(const wchar_t* name, void* bytes, CuLong length)
{
    // Taking ownership first means the caller's buffer is freed on return, even when the copy
    // inside AddBlockParam throws.
    CuOwned<void> taken(bytes);
    AddBlockParam(name, taken.get(), length);
}

void Message::Send(StreamBuffer* out) const
{
    CheckMessageCommand(command.c_str());
    // The checks run as a separate pass, so a bad name throws before the header or any parameter
    // line is written.
    params->VisitInOrder([this](std::size_t i) { CheckMessageParamName(params->NameAt(i).c_str()); });
    WriteMessageHeader(*out, command.c_str(), commandMajor, commandMinor);
    params->VisitInOrder([this, out](std::size_t i) {
        std::wstring name = params->NameAt(i);
        // A NULL text means a block: its raw bytes follow its line at once, and the reader takes
        // exactly the length that line carries.
        if (const wchar_t* text = params->TextAt(i)) {
            WriteTextParamLine(*out, name.c_str(), text);
        } else {
            CuLong length = 0;
            const unsigned char* bytes = params->BlockAt(i, length);
            WriteBlockParamLine(*out, name.c_str(), length);
            out->WriteBinary(bytes, length);
        }
    });
    // The last line marks the end of the message; the flush sends buffered bytes so the peer can
    // read them.
    out->WriteLine(kLastLine, nullptr);
    out->Flush();
}

// What was received is settled into the table when the message is complete, or as far
// as a failure let it get: look-ups see only settled values and those set by name.
void Message::Receive(StreamBuffer* in)
{
    TableReceiver receiver(command, commandMajor, commandMinor, *params);
    try {
        receiver.ReadMessage(*in);
    } catch (...) {
        // The table is settled on failure too, so whatever was read before the error becomes
        // visible, and the original exception is then rethrown.
        params->Settle();
        throw;
    }
    params->Settle();
}

} // namespace Util
