// Writing one message piece by piece: the states that keep announced lengths, and the
// parameter lines.
#include "net/message_source.h"

#include "core/exceptions.h"
#include "core/memory.h"
#include "io/stream_buffer.h"
#include "net/internal/message_format.h"

namespace Util {

namespace {

    const wchar_t* const kStreamFailedText = L"Message write failed earlier: the message is incomplete.";

} // namespace

// Any exception from the write, not only BaseException, marks the writer failed and is rethrown
// unchanged. From then on every call throws kStreamFailedText, and the destructor writes no end
// line on a half-written stream.
template <class Write> void MessageSource::guarded(Write write)
{
    try {
        write();
    } catch (...) {
        state = kStreamFailed;
        throw;
    }
}

MessageSource::MessageSource(StreamBuffer* buffer, const wchar_t* command, CuULong major, CuULong minor)
    : buffer(buffer)
    , command(command)
    , commandMajor(major)
    , commandMinor(minor)
    , state(kOpen)
    , remaining(0)
{
    // The command is checked before anything is written, so a refused command leaves the stream
    // untouched. If the header write throws, the object never exists and its destructor never
    // runs, so no end line follows.
    CheckMessageCommand(command);
    WriteMessageHeader(*buffer, this->command.c_str(), commandMajor, commandMinor);
}

MessageSource::~MessageSource()
{
    // EndMessage throws in kInsideData and kStreamFailed; swallowing that here is what leaves such
    // a message without its end line.
    try {
        EndMessage();
    } catch (...) {
        // Inside announced data, or after the stream failed: no end line.
    }
}

void MessageSource::checkState() const
{
    // kOpen falls through without a throw. This is the only state in which a new parameter may
    // start.
    switch (state) {
    case kInsideData:
        throw BaseException(L"Illegal attempt to add param before all file param data written.");
    case kEnded:
        throw BaseException(L"Illegal attempt to add param to an ended message.");
    case kStreamFailed:
        throw BaseException(kStreamFailedText);
    }
}

void MessageSource::checkLength(CuLong length) const
{
    if (length < 0)
        throw BaseException(L"Illegal param length %d: a length is 0 or more.", static_cast<int>(length));
}

void MessageSource::EndMessage()
{
    switch (state) {
    case kInsideData:
        throw BaseException(L"Message ended before all param data written.");
    case kEnded:
        return;
    case kStreamFailed:
        throw BaseException(kStreamFailedText);
    }
    // The state becomes kEnded only after both the write and the flush succeed; a failure of
    // either leaves kStreamFailed instead.
    guarded([&] {
        buffer->WriteLine(kLastLine, nullptr);
        buffer->Flush();
    });
    state = kEnded;
}

void MessageSource::WriteParamData(const void* bytes, CuLong count)
{
    // A failed stream is tested first, so it reports the earlier failure rather than "not
    // expected".
    if (state == kStreamFailed)
        throw BaseException(kStreamFailedText);
    if (state != kInsideData)
        throw BaseException(L"Param write not expected.");
    if (count < 0)
        throw BaseException(
            L"Illegal byte count %d for param data: a count is 0 or more.", static_cast<int>(count));
    // With 10 announced and 4 written, remaining is 6: a count of 7 is refused and leaves the
    // state unchanged, while 6 completes the data and returns to kOpen. A count of 0 writes
    // nothing.
    if (count > remaining)
        throw BaseException(L"Too many bytes written to param.");
    // When the write throws, remaining is not reduced and the writer stays failed.
    guarded([&] { buffer->WriteBinary(bytes, count); });
    remaining -= count;
    if (remaining == 0)
        state = kOpen;
}

void MessageSource::AddParam(const wchar_t* name, const wchar_t* value)
{
    checkState();
    CheckMessageParamName(name);
    sendStringParam(name, value);
}

void MessageSource::AddParam(const std::wstring& name, const std::wstring& value)
{
    AddParam(name.c_str(), value.c_str());
}

void MessageSource::AddIntParam(const wchar_t* name, CuLong value)
{
    AddParam(name, MessageIntText(value).c_str());
}

void MessageSource::AddUIntParam(const wchar_t* name, CuULong value)
{
    AddParam(name, MessageUIntText(value).c_str());
}

void MessageSource::AddDoubleParam(const wchar_t* name, double value)
{
    AddParam(name, MessageDoubleText(value).c_str());
}

void MessageSource::AddFlagParam(const wchar_t* name, bool value) { AddParam(name, value ? L"1" : L"0"); }

void MessageSource::AddIntArrayParam(const wchar_t* name, const std::vector<CuLong>& values)
{
    // Values {3, -1, 7} give "3,-1,7", each number in MessageIntText's form.
    std::wstring text;
    for (CuLong value : values) {
        if (!text.empty())
            text += L',';
        text += MessageIntText(value);
    }
    AddParam(name, text.c_str());
}

void MessageSource::AddBlockParam(const wchar_t* name, const void* bytes, CuLong length)
{
    checkState();
    CheckMessageParamName(name);
    checkLength(length);
    sendBlockParam(name, bytes, length);
}

void MessageSource::AddBlockPtrParam(const wchar_t* name, void* bytes, CuLong length)
{
    AddBlockParam(name, bytes, length);
    // The free is reached only after AddBlockParam returns, so a throw leaves the buffer with the
    // caller.
    CuFree(bytes);
}

void MessageSource::AddBlockParamHeader(const wchar_t* name, CuLong length)
{
    checkState();
    CheckMessageParamName(name);
    checkLength(length);
    sendBlockParamHeader(name, length);
    // The length is announced only after the line is out; a failed line write throws before this,
    // leaving kStreamFailed with nothing announced.
    announce(length);
}

void MessageSource::AddFileParamHeader(const wchar_t* name, const wchar_t* fileName, CuLong length)
{
    checkState();
    CheckMessageParamName(name);
    CheckMessageFileName(fileName);
    checkLength(length);
    sendFileParamHeader(name, fileName, length);
    announce(length);
}

void MessageSource::announce(CuLong length)
{
    remaining = length;
    // A length of 0 stays in kOpen, so the next parameter can follow at once.
    if (length > 0)
        state = kInsideData;
}

void MessageSource::sendStringParam(const wchar_t* name, const wchar_t* value)
{
    guarded([&] { WriteTextParamLine(*buffer, name, value); });
}

void MessageSource::sendBlockParam(const wchar_t* name, const void* bytes, CuLong length)
{
    // The line and its bytes share one guard: a failure in either one marks the whole message
    // failed.
    guarded([&] {
        WriteBlockParamLine(*buffer, name, length);
        buffer->WriteBinary(bytes, length);
    });
}

void MessageSource::sendBlockParamHeader(const wchar_t* name, CuLong length)
{
    guarded([&] { WriteBlockParamLine(*buffer, name, length); });
}

void MessageSource::sendFileParamHeader(const wchar_t* name, const wchar_t* fileName, CuLong length)
{
    guarded([&] { WriteBlockParamLine(*buffer, name, length, fileName); });
}

} // namespace Util
