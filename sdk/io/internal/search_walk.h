// The walk of the file search: a directory tree read through descriptors, and the names
// that match collected in order as absolute paths, however deep the tree and however it
// changes meanwhile.
#pragma once

struct CuSList;

// Appends to list, as wide texts made by CuStrDup16, what CuFindFirstFile hands out for
// the directory (the system's bytes of its path), the pattern (the same) and the two flags;
// io/file_search.h says what that is and in which order. A directory that does not open
// gives nothing. False when memory ran out.
bool CuFindCollect(
    CuSList* list, const char* directory, const char* pattern, bool recurse, bool directoriesOnly);
