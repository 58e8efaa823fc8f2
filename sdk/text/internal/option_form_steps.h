// Steps of the option-form parser that its other entry points (words from a stream,
// the one-shot parse of an entry list) are made of, and what its building, parsing and
// usage files share. Not for the library's callers.
#pragma once

#include <cstdarg>
#include <string>

#include "text/option_form.h"

// The entry list being read; a struct so that every step advances the same list.
struct ArgEntryList {
    va_list words;
};

// Set by a kArgNop entry and kept for every form: what a lone "-" that matches no flag calls.
extern ArgUsageProc sUsageProc;

// The node's name with its label in place of the first conversion.
std::wstring fill_it(const arg_form* node);

// Builds a form from the list. Null with failed set after a diagnostic; null with
// failed clear for an empty list. Nothing is left allocated when the build fails.
arg_form* arg_to_form1(ArgEntryList& list, bool& failed);

// Starts a parse of form: resets it and points the positional cursor at its first
// node. Returns the cursor of the parse around this one, for CuArgFormEndParse.
arg_form* CuArgFormBeginParse(arg_form* form);
// Ends it: a result of 0 becomes -3 when a required positional word is missing. The
// cursor of the parse around this one comes back. Returns the final result.
int CuArgFormEndParse(int result, arg_form* outer);

// The word loop over words 1 to count-1, within a parse begun above.
int arg_parse_form1(int count, wchar_t** words, arg_form* form);

// Frees every node of a form (null is ignored).
void kill_form(arg_form* form);
