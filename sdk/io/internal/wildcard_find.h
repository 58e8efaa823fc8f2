// The find-first / find-next / close layer under the wildcard iterators: one directory's
// entries whose names match a pattern of '*' and '?', in the order the system lists them.
#pragma once

#include <cstddef>
#include <dirent.h>

#include "io/internal/entry_name.h"
#include "platform/long32.h"

namespace fwalk {

// The first character of either is the separator a pattern splits at; _fi_sep is what
// goes between a directory and a name.
extern const wchar_t* _fi_sep;
extern const wchar_t* _fi_sep_alt;

bool _fi_IsSeparator(wchar_t c);

// Every text buffer of the layer and its iterators, terminator included.
constexpr std::size_t _fi_buffer_chars = 256;

// Where a pattern splits: its directory is its first directoryLength characters (none:
// the search opens "."), the rest after the separator the pattern proper.
struct _fi_split {
    explicit _fi_split(const wchar_t* pattern);

    std::size_t directoryLength;
    const wchar_t* proper;
    // Whether the directory to open and the pattern proper fit one buffer together.
    bool fits;
};

static_assert(_fi_buffer_chars >= kEntryNameChars, "every name of the system fits");

struct _fi_find_data {
    CuLong isDir; // 1 when the entry opens as a directory
    wchar_t name[_fi_buffer_chars];
};

struct _fi_priv_data {
    // The pattern must fit (_fi_split::fits); dir is set by the caller.
    explicit _fi_priv_data(const wchar_t* pattern);

    // The directory to open and its terminator, then the pattern proper.
    wchar_t buffer[_fi_buffer_chars];
    wchar_t* pattern;
    DIR* dir;
};

// The handle of the search standing on its first match, or NULL when the pattern does
// not fit, the directory does not open or nothing matches.
_fi_priv_data* _fi_FindFirstFile(const wchar_t* pattern, _fi_find_data* data);
// 1 and the next match in data, or 0 at the end of the listing (the search stays open).
int _fi_FindNextFile(_fi_priv_data* handle, _fi_find_data* data);
// Closes the directory and frees the handle; 1.
int _fi_FindClose(_fi_priv_data* handle);

} // namespace fwalk
