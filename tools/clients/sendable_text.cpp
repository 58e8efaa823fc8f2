// Whether a word or line that a client was given reaches the server as that same text.
#include "clients/sendable_text.h"

#include "core/formatted_output.h"
#include "core/text_conversion.h"
#include "text/client_frame.h"

const wchar_t* CuClientFirstUnsendable(const wchar_t* text)
{
    for (const wchar_t* c = text; *c != 0; ++c) {
        unsigned char bytes[3];
        int length = CuWideToUTF8(bytes, *c);
        wchar_t back = CuUTF8ToWide(bytes, length);
        if (back == kUTF8NoCharacter || back != *c)
            return c;
    }
    return nullptr;
}

namespace {

// The bytes of a word that is not UTF-8, printable ASCII as it is, the rest as \xHH.
std::wstring shownBytes(const char* bytes)
{
    std::wstring shown;
    for (const char* p = bytes; *p != 0; ++p) {
        unsigned char byte = static_cast<unsigned char>(*p);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += static_cast<wchar_t>(byte);
        } else {
            wchar_t escaped[8];
            CuSPrintf(escaped, 8, L"\\x%02X", static_cast<unsigned>(byte));
            shown += escaped;
        }
    }
    return shown;
}

std::wstring notUTF8(const wchar_t* noun, const char* bytes)
{
    std::wstring refusal;
    CuSPrintf(refusal, L"The %ls \"%ls\" is not UTF-8 text", noun, shownBytes(bytes).c_str());
    return refusal;
}

} // namespace

std::wstring CuClientWordRefusal(const wchar_t* noun, const wchar_t* word)
{
    if (const char* bytes = CuClientUndecodedWord(word))
        return notUTF8(noun, bytes);
    std::wstring refusal;
    if (const wchar_t* bad = CuClientFirstUnsendable(word))
        CuSPrintf(refusal, L"The %ls \"%ls\" holds U+%04X, which cannot be sent", noun, word,
            static_cast<unsigned>(*bad));
    return refusal;
}

std::wstring CuClientCopiedWordRefusal(const wchar_t* noun, const wchar_t* copy)
{
    const char* bytes = copy[0] == 0 ? CuClientFirstUndecodedWord() : nullptr;
    return bytes != nullptr ? notUTF8(noun, bytes) : CuClientWordRefusal(noun, copy);
}
