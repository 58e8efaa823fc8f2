// Arbitrary bytes through every UTF-8 decoder: the text conversions and the buffered
// reader must agree on what is malformed, and what one of them accepts must be the
// shortest encoding of characters that can be carried (no surrogate, no U+FFFF).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/owned_buffer.h"
#include "core/text_conversion.h"
#include "io/mem_stream.h"
#include "io/stream.h"
#include "io/stream_buffer.h"

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The characters a UTF-8 stream gives for the bytes, and whether any read threw.
std::wstring readThroughStream(const std::string& bytes, CuLong type, bool* malformed)
{
    Util::MemStream stream(reinterpret_cast<const unsigned char*>(bytes.data()),
        static_cast<CuULong>(bytes.size()), Util::MemStream::ModeRead, type);
    // A small buffer splits sequences across refills.
    Util::StreamBuffer in(stream, 7);
    std::wstring text;
    *malformed = false;
    // Every read consumes at least one byte, also when it throws.
    for (std::size_t reads = 0; reads <= bytes.size(); ++reads) {
        try {
            CuLong c = in.ReadChar();
            if (c == -1)
                break;
            text.push_back(static_cast<wchar_t>(c));
        } catch (const Util::BaseException&) {
            *malformed = true;
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = bytes.substr(0, bytes.find('\0'));

    Util::CuOwned<wchar_t> duplicate(CuStrDup16(text.c_str(), 0));
    require(duplicate != nullptr);
    const std::wstring decoded = duplicate.get();

    std::vector<wchar_t> buffer(text.size() + 1);
    require(CuStrCpy16(buffer.data(), text.c_str(), static_cast<CuLong>(buffer.size()), 0) == decoded);

    // Exactly size bytes without a terminator: the limit is never read past.
    if (size > 0) {
        std::unique_ptr<char[]> block(new char[size]);
        std::memcpy(block.get(), data, size);
        std::wstring limited;
        require(CuStrCpy16(limited, block.get(), 0, static_cast<CuLong>(size)) == decoded);
    }

    for (wchar_t c : decoded)
        require(c != 0 && !(c >= 0xD800 && c <= 0xDFFF) && c < 0xFFFF);
    if (!decoded.empty()) {
        Util::CuOwned<char> encoded(CuStrDupUTF8(decoded.c_str()));
        require(text == encoded.get());
    }

    bool malformed = false;
    std::wstring streamed = readThroughStream(text, Util::TypeUTF8, &malformed);
    require(malformed == (decoded.empty() && !text.empty()));
    if (!malformed)
        require(streamed == decoded);

    // Ascii is Latin-1: every byte, NUL and 0xFF included, is the character of its value.
    std::wstring latin1 = readThroughStream(bytes, Util::TypeAscii, &malformed);
    require(!malformed && latin1.size() == size);
    for (std::size_t i = 0; i < size; ++i)
        require(latin1[i] == data[i]);
    return 0;
}
