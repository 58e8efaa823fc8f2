// A wide path or host name as the bytes the system is given: its UTF-8 encoding, the
// same bytes the command line and a directory listing carry.
#pragma once

#include <cstddef>

#include "platform/long32.h"

// So a name typed is the file meant, and a name found is a name that opens. Text that is
// not a path keeps its own conversions (text_conversion.h). A character whose UTF-8 the
// library cannot read back as itself (U+FFFF, a surrogate, anything above U+FFFF) has no
// such bytes: the conversion fails with EILSEQ rather than name some other file. A NULL
// path is the empty text.

// Into out of capacity bytes, terminator included: the length in bytes, or -1 with errno
// EILSEQ, or ENAMETOOLONG when the bytes and their terminator do not fit.
CuLong CuPathCpySystem(char* out, const wchar_t* path, std::size_t capacity);
// A new owned buffer (release with CuFree); NULL with errno EILSEQ or ENOMEM.
char* CuPathDupSystem(const wchar_t* path);
