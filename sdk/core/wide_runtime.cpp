// Wide-character counterparts of C-library calls: each gives the system the UTF-8 bytes
// of its wide arguments and decodes what comes back.
#include "core/wide_runtime.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <fcntl.h>
#include <unistd.h>

#include "core/memory.h"
#include "core/system_path.h"
#include "core/text_conversion.h"

namespace {

// A path's bytes live in a buffer of this many bytes, terminator included.
constexpr std::size_t kPathCapacity = 1024;

// glibc's ctime and asctime print years past 9999 (and asctime's out-of-range fields)
// in full, so their text can be longer than the classic 26 characters.
constexpr std::size_t kTimeTextCapacity = 128;
wchar_t sTimeText[kTimeTextCapacity];

wchar_t* sTokenSave = nullptr;

// Most texts fit the first scratch; only a full one is formatted again into the long one.
constexpr std::size_t kFormatScratchLength = 1024;
constexpr std::size_t kFormatLongLength = 32768;

// The system's bytes of path into out (kPathCapacity bytes); false with errno set when
// it is refused. Modes go the same way: they are ASCII.
bool systemPath(const wchar_t* path, char* out)
{
    if (path == nullptr) {
        errno = EFAULT;
        return false;
    }
    return CuPathCpySystem(out, path, kPathCapacity) >= 0;
}

wchar_t* widenTimeText(const char* text)
{
    if (text == nullptr)
        return nullptr;
    return CuStrCpy16(sTimeText, text, static_cast<CuLong>(kTimeTextCapacity), 1);
}

// Formats into dst of capacity characters (zero-filled by the caller) and returns the
// length of the terminated text there. glibc returns -1 on a cut and leaves the buffer
// unterminated; on a conversion failure it stops early, and the zero fill ends the text.
std::size_t formatInto(wchar_t* dst, std::size_t capacity, const wchar_t* fmt, va_list args)
{
    int written = std::vswprintf(dst, capacity, fmt, args);
    if (written >= 0)
        return static_cast<std::size_t>(written);
    dst[capacity - 1] = 0;
    return std::wcslen(dst);
}

wchar_t upperOf(wchar_t c) { return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))); }

} // namespace

extern "C" {

FILE* wfopen(const wchar_t* path, const wchar_t* mode)
{
    char pathBytes[kPathCapacity];
    char modeBytes[kPathCapacity];
    if (!systemPath(path, pathBytes) || !systemPath(mode, modeBytes))
        return nullptr;
    return std::fopen(pathBytes, modeBytes);
}

FILE* wfsopen(const wchar_t* path, const wchar_t* mode, ...) { return wfopen(path, mode); }

FILE* wfreopen(const wchar_t* path, const wchar_t* mode, FILE* stream)
{
    char pathBytes[kPathCapacity];
    char modeBytes[kPathCapacity];
    if (!systemPath(path, pathBytes) || !systemPath(mode, modeBytes))
        return nullptr;
    return std::freopen(pathBytes, modeBytes, stream);
}

int wchdir(const wchar_t* path)
{
    char bytes[kPathCapacity];
    return systemPath(path, bytes) ? chdir(bytes) : -1;
}

int wremove(const wchar_t* path)
{
    char bytes[kPathCapacity];
    return systemPath(path, bytes) ? std::remove(bytes) : -1;
}

int wrmdir(const wchar_t* path)
{
    char bytes[kPathCapacity];
    return systemPath(path, bytes) ? rmdir(bytes) : -1;
}

int waccess(const wchar_t* path, int mode)
{
    char bytes[kPathCapacity];
    return systemPath(path, bytes) ? access(bytes, mode) : -1;
}

int wcstat(const wchar_t* path, struct stat* info)
{
    char bytes[kPathCapacity];
    return systemPath(path, bytes) ? stat(bytes, info) : -1;
}

int wopen(const wchar_t* path, int flags)
{
    char bytes[kPathCapacity];
    // open reads a mode whenever it creates a file; without one the new file's
    // permission bits would be whatever the stack held.
    return systemPath(path, bytes) ? open(bytes, flags, 0664) : -1;
}

int wrename(const wchar_t* from, const wchar_t* to)
{
    char fromBytes[kPathCapacity];
    char toBytes[kPathCapacity];
    if (!systemPath(from, fromBytes) || !systemPath(to, toBytes))
        return -1;
    return std::rename(fromBytes, toBytes);
}

int wmkdir(const wchar_t* path)
{
    char bytes[kPathCapacity];
    return systemPath(path, bytes) ? mkdir(bytes, 0755) : -1;
}

wchar_t* wgetcwd(wchar_t* buf, int size)
{
    if (buf == nullptr) {
        errno = EFAULT;
        return nullptr;
    }
    if (size <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    char bytes[kPathCapacity];
    if (getcwd(bytes, kPathCapacity) == nullptr)
        return nullptr;
    // Decoded as the bytes a path is given in, so that wchdir finds it again. The text
    // has no more characters than bytes, so the scratch holds it; the caller's size
    // counts characters.
    wchar_t decoded[kPathCapacity];
    CuStrCpy16(decoded, bytes, static_cast<CuLong>(kPathCapacity), 0);
    if (decoded[0] == 0) {
        errno = EILSEQ; // the name is not UTF-8: no wide text names it
        return nullptr;
    }
    std::size_t length = std::wcslen(decoded);
    if (length >= static_cast<std::size_t>(size)) {
        errno = ERANGE;
        return nullptr;
    }
    return std::wmemcpy(buf, decoded, length + 1);
}

int wsystem(const wchar_t* command)
{
    if (command == nullptr)
        return std::system(nullptr);
    // A command names files: the shell gets their bytes, as it would from the terminal.
    char* bytes = CuPathDupSystem(command);
    if (bytes == nullptr)
        return -1;
    int status = std::system(bytes);
    CuFree(bytes);
    return status;
}

void wperror(const wchar_t* s)
{
    if (s == nullptr || *s == 0) {
        std::perror(nullptr);
        return;
    }
    // The allocation must not disturb the errno being reported.
    int reported = errno;
    char* text = CuStrDupUTF8(s);
    if (text == nullptr)
        return;
    errno = reported;
    std::perror(text);
    CuFree(text);
}

wchar_t* wctime(const time_t* t) { return widenTimeText(std::ctime(t)); }

wchar_t* wasctime(const struct tm* t) { return widenTimeText(std::asctime(t)); }

wchar_t* wcstok2(wchar_t* s, const wchar_t* delim) { return std::wcstok(s, delim, &sTokenSave); }

int swprintf2(wchar_t* buf, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int length = vswprintf2(buf, fmt, args);
    va_end(args);
    return length;
}

int vswprintf2(wchar_t* buf, const wchar_t* fmt, va_list args)
{
    va_list again;
    va_copy(again, args);
    wchar_t scratch[kFormatScratchLength] = {};
    std::size_t length = formatInto(scratch, kFormatScratchLength, fmt, args);
    const wchar_t* text = scratch;
    wchar_t* longScratch = nullptr;
    // A full scratch may have cut the text: format once more with room for it.
    if (length == kFormatScratchLength - 1) {
        longScratch = static_cast<wchar_t*>(CuCalloc(kFormatLongLength, sizeof(wchar_t)));
        if (longScratch != nullptr) {
            length = formatInto(longScratch, kFormatLongLength, fmt, again);
            text = longScratch;
        }
    }
    va_end(again);
    std::wmemcpy(buf, text, length + 1);
    CuFree(longScratch);
    return static_cast<int>(length);
}

char* wtoa(char* dst, const wchar_t* src)
{
    char* out = dst;
    while ((*out++ = static_cast<char>(*src++ & 0xFF)) != 0) { }
    return dst;
}

wchar_t* atow(wchar_t* dst, const char* src) { return CuStrCpy16(dst, src, 0, 1); }

wchar_t* wcsrev(wchar_t* s)
{
    std::reverse(s, s + std::wcslen(s));
    return s;
}

wchar_t* wcslwr(wchar_t* s)
{
    for (wchar_t* c = s; *c != 0; ++c)
        *c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(*c)));
    return s;
}

wchar_t* wcsupr(wchar_t* s)
{
    for (wchar_t* c = s; *c != 0; ++c)
        *c = upperOf(*c);
    return s;
}

int watoi(const wchar_t* s)
{
    long value = std::wcstol(s, nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

wchar_t* ltow(CuLong value, wchar_t* buf, int radix)
{
    if (radix < 2 || radix > 36) {
        errno = EINVAL;
        buf[0] = 0;
        return buf;
    }
    // Unsigned, so that the most negative value has a magnitude too.
    CuULong magnitude = value < 0 ? 0u - static_cast<CuULong>(value) : static_cast<CuULong>(value);
    CuULong base = static_cast<CuULong>(radix);
    std::size_t n = 0;
    do {
        CuULong digit = magnitude % base;
        buf[n++] = static_cast<wchar_t>(digit < 10 ? L'0' + digit : L'A' + digit - 10);
        magnitude /= base;
    } while (magnitude != 0);
    if (value < 0)
        buf[n++] = L'-';
    buf[n] = 0;
    return wcsrev(buf);
}

int wcsnicmp(const wchar_t* a, const wchar_t* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        wchar_t upperA = upperOf(a[i]);
        wchar_t upperB = upperOf(b[i]);
        if (upperA != upperB)
            return upperA < upperB ? -1 : 1;
        if (upperA == 0)
            break;
    }
    return 0;
}

int wcsicmp(const wchar_t* a, const wchar_t* b) { return wcsnicmp(a, b, SIZE_MAX); }

} // extern "C"
