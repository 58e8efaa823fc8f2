// The library's printf family: wide output as UTF-8 bytes, and formatting into
// buffers and strings through a fixed scratch.
#include "core/formatted_output.h"

#include <cstdint>
#include <cwchar>
#include <memory>

#include "core/text_conversion.h"

namespace {

const std::size_t kScratchUnits = 16384;

// glibc's vswprintf returns -1 when the output does not fit and then leaves the last
// unit of the buffer as it was: the terminator is written here.
int formatWide(wchar_t* buf, std::size_t n, const wchar_t* fmt, va_list args)
{
    int result = std::vswprintf(buf, n, fmt, args);
    if (result < 0)
        buf[n - 1] = 0;
    return result;
}

// Writes the UTF-8 bytes of wide text in pieces through a small buffer.
bool writeUTF8(FILE* stream, const wchar_t* text, std::size_t length)
{
    unsigned char piece[4096];
    std::size_t used = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (used > sizeof piece - 3) {
            if (std::fwrite(piece, 1, used, stream) != used)
                return false;
            used = 0;
        }
        if (static_cast<std::uint32_t>(text[i]) < 0x80)
            piece[used++] = static_cast<unsigned char>(text[i]);
        else
            used += CuWideToUTF8(piece + used, text[i]);
    }
    return std::fwrite(piece, 1, used, stream) == used;
}

// A format of plain text, "%%" and "%ls" with non-NULL arguments only, written straight
// as UTF-8: the output is the same as the formatter's, without formatting a wide copy
// of all of it first. False, with nothing written, for any other format.
const int kMaxPlainTexts = 8;

bool printPlainFormat(FILE* stream, const wchar_t* fmt, va_list args, int* result)
{
    const wchar_t* texts[kMaxPlainTexts];
    int count = 0;
    for (const wchar_t* c = fmt; *c != 0; ++c) {
        if (*c != L'%')
            continue;
        if (c[1] == L'%') {
            ++c;
            continue;
        }
        if (c[1] != L'l' || c[2] != L's' || count == kMaxPlainTexts)
            return false;
        c += 2;
        texts[count] = va_arg(args, const wchar_t*);
        if (texts[count++] == nullptr)
            return false;
    }
    std::size_t printed = 0;
    int next = 0;
    bool written = true;
    for (const wchar_t* c = fmt; *c != 0 && written;) {
        const wchar_t* plainEnd = c;
        while (*plainEnd != 0 && *plainEnd != L'%')
            ++plainEnd;
        std::size_t plain = static_cast<std::size_t>(plainEnd - c);
        written = writeUTF8(stream, c, plain);
        printed += plain;
        if (*plainEnd == 0)
            break;
        if (plainEnd[1] == L'%') {
            written = written && writeUTF8(stream, plainEnd, 1);
            ++printed;
            c = plainEnd + 2;
            continue;
        }
        std::size_t length = std::wcslen(texts[next]);
        written = written && writeUTF8(stream, texts[next++], length);
        printed += length;
        c = plainEnd + 3;
    }
    *result = !written || printed > INT32_MAX ? -1 : static_cast<int>(printed);
    return true;
}

// The whole output is formatted first (a wide memory stream has no fixed length) and
// then written as bytes: glibc's wide stdio would convert by the locale, and in the C
// locale it prints '?' for every character beyond ASCII.
int printWide(FILE* stream, const wchar_t* fmt, va_list args)
{
    int plainResult;
    va_list plainArgs;
    va_copy(plainArgs, args);
    bool plain = printPlainFormat(stream, fmt, plainArgs, &plainResult);
    va_end(plainArgs);
    if (plain)
        return plainResult;

    wchar_t* text = nullptr;
    std::size_t length = 0;
    FILE* memory = open_wmemstream(&text, &length);
    if (memory == nullptr)
        return -1;
    int result = std::vfwprintf(memory, fmt, args);
    if (std::fclose(memory) != 0)
        result = -1;
    bool written = writeUTF8(stream, text, length);
    std::free(text);
    return written ? result : -1;
}

int assignWide(std::wstring& out, bool append, const wchar_t* fmt, va_list args)
{
    std::unique_ptr<wchar_t[]> scratch(new wchar_t[kScratchUnits]);
    int result = formatWide(scratch.get(), kScratchUnits, fmt, args);
    if (append)
        out.append(scratch.get());
    else
        out.assign(scratch.get());
    return result;
}

int assignNarrow(std::string& out, bool append, const char* fmt, va_list args)
{
    std::unique_ptr<char[]> scratch(new char[kScratchUnits]);
    int result = std::vsnprintf(scratch.get(), kScratchUnits, fmt, args);
    if (result < 0)
        scratch[0] = 0;
    if (append)
        out.append(scratch.get());
    else
        out.assign(scratch.get());
    return result;
}

} // namespace

int CuPrintf(const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int result = printWide(stdout, fmt, args);
    va_end(args);
    return result;
}

int CuFPrintf(FILE* stream, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int result = printWide(stream, fmt, args);
    va_end(args);
    return result;
}

int CuVFPrintf(FILE* stream, const wchar_t* fmt, va_list args) { return printWide(stream, fmt, args); }

int CuSPrintf(wchar_t* buf, CuLong n, const wchar_t* fmt, ...)
{
    if (n <= 0)
        return -1;
    va_list args;
    va_start(args, fmt);
    int result = formatWide(buf, static_cast<std::size_t>(n), fmt, args);
    va_end(args);
    return result;
}

int CuSPrintf(std::wstring& out, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int result = Util::VPrintf(out, fmt, args);
    va_end(args);
    return result;
}

int CuSPrintf(std::string& out, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int result = Util::VPrintf(out, fmt, args);
    va_end(args);
    return result;
}

int CuSAppendf(std::string& out, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int result = Util::VAppendf(out, fmt, args);
    va_end(args);
    return result;
}

namespace Util {

int VPrintf(std::wstring& out, const wchar_t* fmt, va_list args) { return assignWide(out, false, fmt, args); }

int VAppendf(std::wstring& out, const wchar_t* fmt, va_list args) { return assignWide(out, true, fmt, args); }

int Printf(std::wstring& out, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int result = VPrintf(out, fmt, args);
    va_end(args);
    return result;
}

int VPrintf(std::string& out, const char* fmt, va_list args) { return assignNarrow(out, false, fmt, args); }

int VAppendf(std::string& out, const char* fmt, va_list args) { return assignNarrow(out, true, fmt, args); }

int Printf(std::string& out, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int result = VPrintf(out, fmt, args);
    va_end(args);
    return result;
}

} // namespace Util
