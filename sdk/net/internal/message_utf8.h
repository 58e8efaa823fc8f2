// The UTF-8 forms in which received messages keep their texts: widening them back, and
// the form of a name that keeps every wide name apart and in its order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/owned_buffer.h"

namespace Util {

class Blob;
class MessageEntry;

// Decodes bytes that a reader checked or that one of the encoders here made, by the
// length each lead byte announces; a sequence cut by the end is dropped.
void WidenMessageUTF8(std::string_view bytes, std::wstring& out);
// The same text in a block of its own (from CuMalloc), with a zero after it.
CuOwned<wchar_t> WidenedMessageText(std::string_view bytes);
// The characters of such bytes: those that are not continuation bytes.
std::size_t CountMessageUTF8(std::string_view bytes);
// Appends a name: the three-byte forms up to U+FFFF, as a reader would have made them,
// and the longer forms above, so that two names apart as wide text stay apart and
// their bytes sort as their code points do.
void AppendMessageNameUTF8(std::string& out, std::wstring_view name);

// Texts from this length in bytes on are taken over rather than copied.
constexpr std::size_t kTakenOverText = 65536;

// The text value that a reader left at the start of value: a copy when it is short,
// the blob's own bytes when it is long (value is left empty), so that a large text is
// never copied.
MessageEntry TakeMessageText(Blob& value, std::size_t characters);

} // namespace Util
