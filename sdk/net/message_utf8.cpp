// The UTF-8 forms in which received messages keep their texts.
#include "net/internal/message_utf8.h"

#include <cstdint>
#include <cstring>

#include "core/blob.h"
#include "core/exceptions.h"
#include "core/memory.h"
#include "core/owned_buffer.h"
#include "core/text_conversion.h"
#include "net/message_entry.h"

namespace Util {

namespace {

    // The length of the form a lead byte starts, up to the six-byte forms of names.
    std::size_t formLength(unsigned char lead)
    {
        // Continuation bytes 0x80 to 0xBF land here too and are treated as single characters. Lead
        // bytes 0xF8 to 0xFB give 5, and 0xFC up give 6.
        if (lead < 0xC0)
            return 1;
        if (lead < 0xE0)
            return 2;
        if (lead < 0xF0)
            return 3;
        if (lead < 0xF8)
            return 4;
        return lead < 0xFC ? 5 : 6;
    }

} // namespace

void WidenMessageUTF8(std::string_view bytes, std::wstring& out)
{
    out.clear();
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = formLength(lead);
        if (length == 1) {
            out.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        }
        // A form cut off at the end of the text stops decoding; its bytes are dropped.
        if (bytes.size() - i < length)
            break;
        // The mask keeps the lead's payload bits: 0x1F for 2 bytes, 0x0F for 3. For C3 A9: 0x03 <<
        // 6 | 0x29 = 0xE9. Only the low six bits of each following byte are taken, without
        // checking its top bits.
        std::uint32_t code = lead & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k)
            code = code << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3Fu);
        out.push_back(static_cast<wchar_t>(code));
        i += length;
    }
}

CuOwned<wchar_t> WidenedMessageText(std::string_view bytes)
{
    std::wstring wide;
    WidenMessageUTF8(bytes, wide);
    // The size includes the terminator, which the memcpy copies from c_str().
    std::size_t size = (wide.size() + 1) * sizeof(wchar_t);
    CuOwned<wchar_t> text(static_cast<wchar_t*>(CuMalloc(size)));
    if (text == nullptr)
        throw BaseException(L"MessageEntry: No memory for %lld bytes.", static_cast<long long>(size));
    std::memcpy(text.get(), wide.c_str(), size);
    return text;
}

std::size_t CountMessageUTF8(std::string_view bytes)
{
    std::size_t count = 0;
    // Each byte that is not a 10xxxxxx continuation byte starts a character, so C3 A9 counts as 1.
    for (char byte : bytes)
        count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    return count;
}

void AppendMessageNameUTF8(std::string& out, std::wstring_view name)
{
    for (wchar_t c : name) {
        std::uint32_t code = static_cast<std::uint32_t>(c);
        if (code <= 0xFFFF) {
            unsigned char form[3];
            out.append(reinterpret_cast<const char*>(form), static_cast<std::size_t>(CuWideToUTF8(form, c)));
            continue;
        }
        // Four, five or six bytes: the lead's high bits say how many.
        std::size_t length = code < 0x200000 ? 4 : code < 0x4000000 ? 5 : 6;
        unsigned char form[6];
        // The trailing bytes are filled from the back, six bits each. For 0x1F600 this gives F0 9F
        // 98 80.
        for (std::size_t k = length - 1; k > 0; --k) {
            form[k] = static_cast<unsigned char>(0x80 | (code & 0x3F));
            code >>= 6;
        }
        // The low byte of 0xFF00 >> length is the lead's marker: 0xF0, 0xF8 or 0xFC for lengths 4,
        // 5 and 6. The six-bit shifts have left only bits that fit below it.
        form[0] = static_cast<unsigned char>((0xFF00u >> length) | code);
        out.append(reinterpret_cast<const char*>(form), length);
    }
}

MessageEntry TakeMessageText(Blob& value, std::size_t characters)
{
    std::size_t length = value.GetLength();
    // A length of 0 passes "" rather than the blob's pointer.
    if (length < kTakenOverText)
        return MessageEntry(
            std::string_view(length == 0 ? "" : static_cast<const char*>(value.GetPointer()), length),
            characters);
    // The line's buffer may have doubled well past the text: the rest goes back.
    void* block = value.Release();
    // One byte beyond the text is kept. When the shrink gives null, the released block is handed
    // over as it was.
    void* fitted = CuRealloc(block, length + 1);
    return MessageEntry(
        CuOwned<char>(static_cast<char*>(fitted != nullptr ? fitted : block)), length, characters);
}

} // namespace Util
