// Whether a word or line that a client was given reaches the server as that same text.
#include "clients/sendable_text.h"

#include "core/formatted_output.h"
#include "core/text_conversion.h"
#include "text/client_frame.h"

const wchar_t* CuClientFirstUnsendable(const wchar_t* text)
{
    // Checks each wchar_t unit up to the terminating zero, so a surrogate pair is tested as two
    // separate units.
    for (const wchar_t* c = text; *c != 0; ++c) {
        unsigned char bytes[3];
        // Round-trips the unit through UTF-8: the decoder's no-character marker, or any other
        // character coming back, means the server would see different text.
        int length = CuWideToUTF8(bytes, *c);
        wchar_t back = CuUTF8ToWide(bytes, length);
        if (back == kUTF8NoCharacter || back != *c)
            return c;
    }
    return nullptr;
}

std::wstring CuClientWordRefusal(const wchar_t* noun, const wchar_t* word)
{
    // A word the entry could not decode is refused before its characters are checked.
    if (const char* bytes = CuClientUndecodedWord(word))
        return CuClientUndecodedRefusal(noun, bytes, L"", L"cannot be sent");
    std::wstring refusal;
    if (const wchar_t* bad = CuClientFirstUnsendable(word))
        CuSPrintf(refusal, L"The %ls \"%ls\" holds U+%04X, which cannot be sent", noun,
            CuClientQuoted(word).c_str(), static_cast<unsigned>(*bad));
    // Empty when the word can be sent; AddWords then goes on to check it for ";".
    return refusal;
}
