// Arbitrary bytes through an in-memory stream into the message reader: every input must
// end in a message or in one of the library's exceptions, and a message that was read
// must survive being written and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/exceptions.h"
#include "io/mem_stream.h"
#include "io/stream.h"
#include "io/stream_buffer.h"
#include "net/message.h"

namespace {

class StringSink : public Util::Stream {
public:
    StringSink()
        : Util::Stream(Util::TypeUTF8)
    {
    }
    CuLong BlockWrite(const void* block, CuLong n) override
    {
        bytes.append(static_cast<const char*>(block), static_cast<std::size_t>(n));
        return n;
    }
    CuLong BlockRead(void*, CuLong) override { return 0; }

    std::string bytes;
};

std::string sent(const Util::Message& message)
{
    StringSink sink;
    Util::StreamBuffer out(sink, 0);
    message.Send(&out);
    return sink.bytes;
}

// A command the writer can put back: the format has no room for an empty one, nor for
// a version beyond the signed numbers of the header.
bool writable(const Util::Message& message)
{
    return message.GetCommand()[0] != 0 && message.GetCommandMajorVersion() <= INT32_MAX;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Util::MemStream stream(data, static_cast<CuULong>(size), Util::MemStream::ModeRead, Util::TypeUTF8);
    Util::StreamBuffer in(stream, 0);
    std::string first;
    try {
        Util::Message message(&in);
        if (!writable(message))
            return 0;
        first = sent(message);
    } catch (const Util::BaseException&) {
        return 0;
    }

    Util::MemStream again(reinterpret_cast<const unsigned char*>(first.data()),
        static_cast<CuULong>(first.size()), Util::MemStream::ModeRead, Util::TypeUTF8);
    Util::StreamBuffer againIn(again, 0);
    Util::Message reread(&againIn);
    if (sent(reread) != first)
        __builtin_trap();
    return 0;
}
