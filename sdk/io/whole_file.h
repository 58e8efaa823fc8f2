// Whole files in one call: written, appended or formatted into, read, or copied.
#pragma once

#include <cstdarg>
#include <string>

#include "platform/long32.h"

// These fail silently: a file that does not open, a short write or a failed close is
// not reported. No open-time lock is taken. Paths reach the system as their UTF-8 bytes.
// The file is created or emptied and receives the n bytes.
void CuFileWrite(const wchar_t* path, const void* bytes, CuLong n);
// The n bytes go to the end of the file, which is created when missing.
void CuFileAppend(const wchar_t* path, const void* bytes, CuLong n);
// The formatted text as UTF-8 bytes, whatever the locale: into an emptied file, or at
// its end.
void CuFilePrintf(const wchar_t* path, const wchar_t* fmt, ...);
void CuVFilePrintf(const wchar_t* path, const wchar_t* fmt, va_list args);
void CuFileAppendf(const wchar_t* path, const wchar_t* fmt, ...);
void CuVFileAppendf(const wchar_t* path, const wchar_t* fmt, va_list args);

// These go through Util::File, under its open-time locks, and let its FileException
// through ("Could not open file %ls." among others).
// The destination becomes a byte-for-byte copy of the source. It is emptied only once
// the source has given its first piece: a source that is missing, or opens but does not
// read, leaves it as it was. A destination that is the source itself (the same device and
// inode, by any name or link) is refused, the file unchanged. Copies crosswise (A to B
// while B to A) take the locks in one order and both finish.
void CuFileCopy(const wchar_t* destination, const wchar_t* source);
// The file's bytes, unchanged (a byte-order mark included).
std::string CuFileReadAll(const wchar_t* path);
