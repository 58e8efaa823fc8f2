// Option words read from an 8-bit text stream, one command line per line, and the
// one-shot parse that builds a form, parses the words or standard input and frees it.
#pragma once

#include <cstdio>

#include "text/option_form.h"

// The next character of a word, stored through c: 1 for a character of a word, 0 for a
// separator, 2 for the end of a line or of the input. Quotes and backslash escapes work
// as in a shell; a quoted section stays open across lines and calls.
int token_char(FILE* stream, wchar_t* c);

// Each line is parsed as a command line; positional entries may be filled on any line,
// and a required one is checked once, at the end. The first failing line decides the
// result (as for the vector form); the later lines are still parsed. A line of more
// than 255 characters, words and their terminators, ends the process with status 1.
int CuArgParse2(FILE* stream, arg_form* form);

// Builds a form from the entry list (ended by nullptr), parses the words, or standard
// input when the only word after the program name is "-stdin", and frees the form.
// -1 when count is not a plausible word count or the form cannot be built.
int CuArgParse2(int count, wchar_t** words, ...) __attribute__((sentinel));
