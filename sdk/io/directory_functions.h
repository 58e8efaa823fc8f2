// Directory functions of the Cu layer: the running program's file, the temporary
// directory, and creating and removing directories. Each reports failure by its result.
#pragma once

#include "platform/long32.h"

// The path of the loaded file that holds address (NULL: the running program's own file),
// the file itself and not its directory, decoded as UTF-8 into buffer of size characters.
// NULL, with the buffer untouched, when no file is known, its path has size bytes or more,
// or it is not UTF-8.
wchar_t* CuDirGetModuleDirectory(const void* address, wchar_t* buffer, unsigned size);

// Static texts, not to be freed.
const char* CuDirGetTempDirectory();
const wchar_t* CuDirGetC16TempDirectory();

// A negative mode means 0777; otherwise its low 16 bits go to mkdir, less the umask.
// Each returns 0 on success and -1 on failure; a NULL path is the empty text. Paths reach
// the system as their UTF-8 bytes (core/system_path.h).
int CuDirCreate(const wchar_t* path, CuLong mode);
// Only an empty directory is removed.
int CuDirRemove(const wchar_t* path);
// Creates the directory and its missing parents; anything that already exists under the
// name, a plain file too, counts as success.
int CuDirCreatePath(const wchar_t* path, CuLong mode);
// Creates the directories that the file path needs, not the file's own name.
int CuDirCreateMissingDirectories(const wchar_t* path, CuLong mode);
