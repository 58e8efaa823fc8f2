// The depth-first walk over a directory tree that calls back for every entry below the
// root: files, directories before their contents, and directories after them.
#pragma once

#include "platform/long32.h"

// Kinds of entry given to the callback.
constexpr CuLong WalkFile = 0; // not a directory, or its status cannot be read
constexpr CuLong WalkDirectory = 1; // a directory, before its contents
constexpr CuLong WalkLeaveDirectory = 2; // a directory that was entered, after its contents

// Answers of the callback; any other value acts as WalkContinue.
constexpr CuLong WalkContinue = 0;
constexpr CuLong WalkSkip = 1; // do not enter this directory
constexpr CuLong WalkAbort = 2;

// The path lives in the walk's own buffer and is valid only during the call.
typedef CuLong (*CuDoForEachFileProc)(CuLong kind, const wchar_t* path, void* user);

// Entries come in the order the system lists them, "." and ".." left out; the root
// itself is not reported. Symbolic links are followed, but a directory that is one of
// its own ancestors is reported and not entered, as if it could not be opened.
// Entry paths are the root, one '/' and the names; the system's bytes of each
// (core/system_path.h) are at most 1023, so every path reported opens. Returns 0 when the
// walk is done (a root that cannot be opened is done at once, and so is the walk after
// WalkAbort answers a WalkLeaveDirectory); -2 when WalkAbort answers an entry; -1 without
// memory, for a root of more than 1023 bytes or one with no bytes for the system, for a
// directory more than 40 levels deep (the walk ends after reporting it), and at the end
// of a walk that passed over entries whose path would not fit. Names are read as UTF-8; a
// name whose bytes do not decode to a text that encodes back to the same bytes
// (malformed, four-byte or overlong forms) is passed over without a report. A callback's
// exception passes out of the walk, which closes what it holds on the way.
int CuDoForEachFile(const wchar_t* root, CuDoForEachFileProc callback, void* user);
