// The directory and the last component of a wide path, by the system's POSIX rules
// ('a/b' gives 'a' and 'b', a name without a slash lies in '.', the empty path is '.').
#pragma once

#include "platform/long32.h"

// The path's bytes for the system (core/system_path.h) are split by the system, and the
// part decoded as UTF-8 into out, which holds max characters, terminator included (0: no
// limit). A NULL path is the empty path. With out NULL the whole part comes in a new
// buffer (release with CuFree). NULL when allocation fails or the path has no bytes for
// the system.
wchar_t* CuDirname(wchar_t* out, const wchar_t* path, CuLong max);
wchar_t* CuBasename(wchar_t* out, const wchar_t* path, CuLong max);
