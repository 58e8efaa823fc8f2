// Text printers for a debugger's use, and the do-nothing memory-debugging entry points.
#include "core/debug_aids.h"

#include <cstdio>

namespace {

constexpr std::size_t kPrinterCapacity = 4096;

char sNarrowText[kPrinterCapacity];
char sWideText[kPrinterCapacity];
char sWideText2[kPrinterCapacity];
char sWideString3[kPrinterCapacity];
char sWideString[kPrinterCapacity];

char* printWide(char* buffer, const wchar_t* s)
{
    // snprintf fails as a whole when the locale cannot convert a character, and what it
    // left in the buffer by then is not to be trusted.
    if (std::snprintf(buffer, kPrinterCapacity, "%ls", s) < 0)
        buffer[0] = 0;
    return buffer;
}

} // namespace

char* gdbP(const char* s)
{
    std::snprintf(sNarrowText, kPrinterCapacity, "%s", s == nullptr ? "" : s);
    return sNarrowText;
}

char* gdbP(const wchar_t* s) { return printWide(sWideText, s); }
char* gdbP2(const wchar_t* s) { return printWide(sWideText2, s); }
char* gdbP3(const std::wstring& s) { return printWide(sWideString3, s.c_str()); }
char* gdbP(const std::wstring& s) { return printWide(sWideString, s.c_str()); }

void CuCrtDebugEnable(CuLong) { }
void CuCrtDebugDumpMemoryLeaks() { }
void CuCrtDebugSetBreakAlloc(CuLong) { }
