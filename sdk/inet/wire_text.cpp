// Checks on the caller's text that goes into a protocol line.
#include "inet/internal/wire_text.h"

bool CuHasLineEnd(const wchar_t* text)
{
    if (text == nullptr)
        return false;
    for (; *text != 0; ++text) {
        unsigned char byte = static_cast<unsigned char>(*text);
        if (byte == '\r' || byte == '\n')
            return true;
    }
    return false;
}
