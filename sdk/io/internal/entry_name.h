// The name of a directory entry as wide text, taken only when its bytes are exactly the
// system's bytes of that text.
#pragma once

#include <cstddef>

// A name of the system holds at most 255 bytes, so at most 255 characters.
constexpr std::size_t kEntryNameChars = 256;

// Decodes the name into name (kEntryNameChars characters). False for bytes that are not
// the system's bytes of some text: malformed bytes decode to the empty text, which would
// name the directory itself, and an overlong form can spell '/', '.' or a terminator.
bool CuDirDecodeEntryName(const char* bytes, wchar_t* name);
