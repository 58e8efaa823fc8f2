// Cuts the text of a buffered reader into tokens separated by delimiter characters.
#pragma once

#include <string>

#include "io/stream_buffer.h"
#include "platform/long32.h"

namespace Util {

// A delimiter set is a NUL-terminated text; NUL itself always counts as a delimiter.
class StreamTokenizer {
public:
    explicit StreamTokenizer(StreamBuffer& buffer);

    // The next token, the delimiter that ends it consumed; empty when none is left.
    // The reference stays valid until the next call.
    const std::wstring& NextToken(const wchar_t* delimiters);
    // 1 when another token follows. The delimiters before it stay consumed.
    CuLong HasMoreTokens(const wchar_t* delimiters) const;

private:
    // The first character that is not a delimiter, consumed; -1 at the end.
    CuLong nextChar(const wchar_t* delimiters) const;

    StreamBuffer* buffer;
    std::wstring token;
};

} // namespace Util
