// Length-prefixed 8-bit strings of at most 255 characters: one length byte, then the
// characters, then a 0, so that they also read as a terminated string.
#pragma once

#include <string>

#include "text/shared_array.h"

namespace Util {

// Copies share one array. The constructors throw BaseException for text that does not
// fit: more than 255 characters, or a wide character above U+00FF.
class PString {
public:
    // Each character is stored as the byte of its value; NULL is the empty text.
    PString(const wchar_t* text);
    // The bytes as they are; NULL is the empty text.
    PString(const char* text);
    // A copy of a length-prefixed string; NULL is the empty text.
    PString(const unsigned char* prefixed);

    const char* c_str() const;
    const unsigned char* p_str() const;

    // Replaces out by the characters of a length-prefixed string, each byte widened;
    // NULL is the empty text.
    static void PStringToC16(const unsigned char* prefixed, std::wstring& out);

private:
    SharedArray<unsigned char> bytes;
};

} // namespace Util
