// Tokens of a buffered reader's text between delimiter characters.
#include "io/stream_tokenizer.h"

#include <cwchar>

namespace Util {

namespace {

    // A null set acts as an empty one; wcschr finds the terminator when c is 0, so NUL always
    // counts as a delimiter.
    bool isDelimiter(CuLong c, const wchar_t* delimiters)
    {
        return std::wcschr(delimiters == nullptr ? L"" : delimiters, static_cast<wchar_t>(c)) != nullptr;
    }

} // namespace

StreamTokenizer::StreamTokenizer(StreamBuffer& buffer)
    : buffer(&buffer)
{
}

const std::wstring& StreamTokenizer::NextToken(const wchar_t* delimiters)
{
    token.clear();
    if (nextChar(delimiters) == -1)
        return token;
    // nextChar consumed the token's first character; putting lastChar back as the pushed-back
    // character lets the loop read it again.
    buffer->pushback = buffer->lastChar;
    for (CuLong c = buffer->ReadChar(); c != -1 && !isDelimiter(c, delimiters); c = buffer->ReadChar())
        token.push_back(static_cast<wchar_t>(c));
    return token;
}

CuLong StreamTokenizer::HasMoreTokens(const wchar_t* delimiters) const
{
    if (nextChar(delimiters) == -1)
        return 0;
    // The first character of the token is put back, so the next NextToken reads it as the token's
    // start.
    buffer->pushback = buffer->lastChar;
    return 1;
}

CuLong StreamTokenizer::nextChar(const wchar_t* delimiters) const
{
    CuLong c;
    do
        c = buffer->ReadChar();
    while (c != -1 && isDelimiter(c, delimiters));
    return c;
}

} // namespace Util
