// Wide text to and from the UTF-8 bytes that the system sees, through the library's own
// conversions, for tests that name real files.
#pragma once

#include <string>

#include "core/memory.h"
#include "core/text_conversion.h"

namespace fixture {

inline std::string utf8(const std::wstring& text)
{
    char* encoded = CuStrDupUTF8(text.c_str());
    std::string result(encoded);
    CuFree(encoded);
    return result;
}

inline std::wstring wide(const std::string& text)
{
    wchar_t* decoded = CuStrDup16(text.c_str(), 0);
    std::wstring result(decoded);
    CuFree(decoded);
    return result;
}

} // namespace fixture
