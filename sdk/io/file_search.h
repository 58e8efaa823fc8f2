// File search: the entries of a directory, or of a directory tree, whose names match a
// wildcard pattern, collected at once and then handed out one by one.
#pragma once

struct CuFindRecord;
typedef CuFindRecord* CuFindHandle;

// Collects the regular files whose names fnmatch the pattern (flags 0: '*' matches a
// leading '.', case counts), each as the directory's absolute path with links resolved,
// '/' and the name; with recurse set, the trees below the subdirectories too, each
// subdirectory's entries where it was met. With directoriesOnly set, the pattern is
// ignored and only the subdirectories directly in the directory are collected. Entries
// without status, of other kinds, or whose names are not UTF-8 are left out, and no
// directory is entered again while it is being read (a cycle of links). Trees of any
// depth and path length are searched whole, with at most 32 directories open at a time,
// in time linear in the directories visited. In a tree that changes meanwhile, a name is
// entered as a directory only while it is one, and as a link, under the path the link
// leads to, when a link stands there then; a directory the search comes back to is found
// again by its names (each directory on the way the one it passed) when the way back from
// below fails or leads elsewhere, and only one that can no longer be reached is left out,
// with its remaining entries. The process's current directory is never changed. 1 and a
// handle at the first entry; 0 and a NULL handle when nothing was found, the directory
// does not open, or memory ran out.
int CuFindFirstFile(
    CuFindHandle* handle, const wchar_t* directory, const wchar_t* pattern, int recurse, int directoriesOnly);
// 1 when the handle moved to another entry, 0 at the end.
int CuFindNextFile(CuFindHandle* handle);
// Frees everything and clears the handle; a NULL address or handle is ignored.
void CuFindClose(CuFindHandle* handle);

// The current entry's full path, its directory part (CuDirname), its last component
// (CuBasename), that component before its last '.', and from its last '.' on (empty
// without '.'). NULL when the handle has no current entry. With out NULL the text comes
// in a new buffer (release with CuFree); otherwise it is copied into out, which must
// hold a full path, and out is returned.
wchar_t* CuFindGetPathNameExtension(CuFindHandle handle, wchar_t* out);
wchar_t* CuFindGetPath(CuFindHandle handle, wchar_t* out);
wchar_t* CuFindGetNameExtension(CuFindHandle handle, wchar_t* out);
wchar_t* CuFindGetName(CuFindHandle handle, wchar_t* out);
wchar_t* CuFindGetExtension(CuFindHandle handle, wchar_t* out);
