// Wide-character counterparts of C-library calls: wide paths and commands given to the
// system as UTF-8, wide formatting without a size, number texts, case, comparison, time texts.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

#include "platform/long32.h"

// Paths, modes and commands reach the system as their UTF-8 bytes (core/system_path.h).
// A path or mode of more than 1023 bytes fails with ENAMETOOLONG, a NULL one with EFAULT,
// one with a character that has no such bytes with EILSEQ, before the system is asked.
// Like the calls they stand for, these return status values and set errno; none throws.
extern "C" {

FILE* wfopen(const wchar_t* path, const wchar_t* mode);
// Any further argument (a sharing mode elsewhere) has no effect.
FILE* wfsopen(const wchar_t* path, const wchar_t* mode, ...);
FILE* wfreopen(const wchar_t* path, const wchar_t* mode, FILE* stream);
int wchdir(const wchar_t* path);
int wremove(const wchar_t* path);
int wrmdir(const wchar_t* path);
int waccess(const wchar_t* path, int mode);
int wcstat(const wchar_t* path, struct stat* info);
// A file made through O_CREAT gets mode 0664 (less the umask).
int wopen(const wchar_t* path, int flags);
int wrename(const wchar_t* from, const wchar_t* to);
// Mode 0755 (less the umask).
int wmkdir(const wchar_t* path);
// The current directory decoded as UTF-8 into buf, which holds size characters; at most
// 1023 bytes are asked for. NULL with errno on failure: ERANGE when the text and its
// terminator do not fit, EILSEQ when the name is not UTF-8.
wchar_t* wgetcwd(wchar_t* buf, int size);

// NULL asks whether a shell is available, as system(NULL) does. -1 with errno when the
// command cannot be given to the shell (ENOMEM, EILSEQ): nothing ran.
int wsystem(const wchar_t* command);
// The text is printed as UTF-8; a NULL or empty one prints the error text alone.
void wperror(const wchar_t* s);

// The texts of ctime and asctime, widened into one static buffer shared by both and
// overwritten by each call. NULL with errno when the system cannot convert the time.
wchar_t* wctime(const time_t* t);
wchar_t* wasctime(const struct tm* t);

// wcstok with one hidden save pointer for the whole process.
wchar_t* wcstok2(wchar_t* s, const wchar_t* delim);

// Formatting into a buffer without a size: buf must hold 32768 characters. The text is
// cut at 32767 characters and always terminated; returns its length.
int swprintf2(wchar_t* buf, const wchar_t* fmt, ...);
int vswprintf2(wchar_t* buf, const wchar_t* fmt, va_list args);

// Narrowing by low byte and widening byte by byte, without a limit: dst must hold the
// whole text. Not for paths.
char* wtoa(char* dst, const wchar_t* src);
wchar_t* atow(wchar_t* dst, const char* src);

// In place; each returns s. Case follows the process's locale, which the system never
// sets, so only ASCII letters change.
wchar_t* wcsrev(wchar_t* s);
wchar_t* wcslwr(wchar_t* s);
wchar_t* wcsupr(wchar_t* s);

// Decimal value, clamped to the 32-bit range.
int watoi(const wchar_t* s);
// Digits 0-9 and A-Z; buf holds 34 characters. A radix outside 2 to 36 gives the empty
// text and EINVAL.
wchar_t* ltow(CuLong value, wchar_t* buf, int radix);

// Compared as wcscmp / wcsncmp compare upper-cased copies.
int wcsicmp(const wchar_t* a, const wchar_t* b);
int wcsnicmp(const wchar_t* a, const wchar_t* b, std::size_t n);

} // extern "C"
