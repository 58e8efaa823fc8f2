// The library's printf family. Output to a stream is the UTF-8 encoding of the wide
// text, whatever the locale; the string forms format into a 16384-unit scratch, so
// their output is cut at 16383 units and always terminated.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/long32.h"

int CuPrintf(const wchar_t* fmt, ...);
int CuFPrintf(FILE* stream, const wchar_t* fmt, ...);
int CuVFPrintf(FILE* stream, const wchar_t* fmt, va_list args);
int CuSPrintf(wchar_t* buf, CuLong n, const wchar_t* fmt, ...);
int CuSPrintf(std::wstring& out, const wchar_t* fmt, ...);
int CuSPrintf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int CuSAppendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

namespace Util {

int VPrintf(std::wstring& out, const wchar_t* fmt, va_list args);
int VAppendf(std::wstring& out, const wchar_t* fmt, va_list args);
int Printf(std::wstring& out, const wchar_t* fmt, ...);
int VPrintf(std::string& out, const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));
int VAppendf(std::string& out, const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));
int Printf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

} // namespace Util
