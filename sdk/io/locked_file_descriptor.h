// Plain file descriptors opened under open-time locks (shared for reading, exclusive
// for writing), and the reads, writes, seeks and sizes on them. Nothing throws.
#pragma once

#include "platform/long32.h"

int CuFileLockGetStdIn();
int CuFileLockGetStdOut();
int CuFileLockGetStdErr();

// Both wait as long as another descriptor holds a conflicting lock; -1 on any other
// failure. Paths reach the system as their UTF-8 bytes (core/system_path.h). Files are
// created with mode 0664, and the process's umask is 002 from the first open for writing on.
int CuFileLockOpenRead(const wchar_t* path);
// Starts at position 0 whether or not truncate asks to empty the file.
int CuFileLockOpenWrite(const wchar_t* path, CuLong truncate);
// The open with the lock flags of open (see platform/open_with_lock.h), tried again
// every 100 ms while the lock is held elsewhere.
int WaitForFileLock(const char* path, int flags);

// Bytes read, 0 at the end of the file, -1 on failure (a negative n or the handle -1).
CuLong CuFileLockRead(int handle, CuLong n, void* block);
// Bytes written, which may be fewer than n, or -1; seekToEnd non-zero appends.
CuLong CuFileLockWrite(int handle, CuLong n, const void* block, CuLong seekToEnd);
// origin: 0 the start, 1 the current position, 2 the end. 1 on success, else 0.
int CuFileLockSeek(int handle, CuLong offset, CuLong origin);
// Positions and lengths are the low 32 bits of the system's 64-bit ones; -1 on failure.
CuLong CuFileLockTell(int handle);
// Keeps the position.
CuLong CuFileLockGetLength(int handle);
// Cuts the file at the current position: 0, or negative on failure.
int CuFileLockTruncate(int handle);
// 1 when the descriptor was closed; 0 on failure and for the handles -1 and 0,
// which are never closed.
int CuFileLockClose(int handle);
