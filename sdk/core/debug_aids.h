// Aids for inspecting text by hand in a debugger, and memory-debugging entry points
// that do nothing on this platform. Nothing in the library calls them.
#pragma once

#include <string>

#include "platform/long32.h"

// Each printer renders into its own static buffer of 4096 bytes, overwritten by the
// next call of the same printer, and returns it. Wide text is converted by the C
// library's "%ls" in the current locale; text it cannot convert gives the empty text.
char* gdbP(const char* s);
char* gdbP(const wchar_t* s);
char* gdbP2(const wchar_t* s);
char* gdbP3(const std::wstring& s);
char* gdbP(const std::wstring& s);

void CuCrtDebugEnable(CuLong flags);
void CuCrtDebugDumpMemoryLeaks();
void CuCrtDebugSetBreakAlloc(CuLong allocation);
