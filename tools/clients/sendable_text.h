// Whether a word or line that a client was given reaches the server as that same text.
// A text parameter goes out as UTF-8: a word the entry could not decode, or a character
// that does not come back from its own encoding, would reach the server as another text.
#pragma once

#include <string>

// The first character of text that would reach the server as some other text (beyond
// U+FFFF, U+FFFF, a surrogate), or NULL.
const wchar_t* CuClientFirstUnsendable(const wchar_t* text);

// Why a command-line word cannot be sent as it was given, naming it as the noun
// ("The Pixloc \"...\" is not UTF-8 text"); the empty text when it can.
std::wstring CuClientWordRefusal(const wchar_t* noun, const wchar_t* word);
