// Wide-character counterparts of C-library calls: each narrows its wide arguments,
// calls the system library and widens what comes back.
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
#include "core/text_conversion.h"

namespace {

// A narrowed path lives in a buffer of this many bytes, terminator included.
constexpr std::size_t kPathCapacity = 1024;

// glibc's ctime and asctime print years past 9999 (and asctime's out-of-range fields)
// in full, so their text can be longer than the classic 26 characters.
constexpr std::size_t kTimeTextCapacity = 128;
wchar_t sTimeText[kTimeTextCapacity];

wchar_t* sTokenSave = nullptr;

// Most texts fit the first scratch; only a full one is formatted again into the long one.
constexpr std::size_t kFormatScratchLength = 1024;
constexpr std::size_t kFormatLongLength = 32768;

// Narrows path into out (kPathCapacity bytes); false with errno set when it is refused.
// A character whose low byte is 0 becomes the terminator, so the system sees the path
// only up to there.
bool narrowPath(const wchar_t* path, char* out)
{
    if (path == nullptr) {
        errno = EFAULT;
        return false;
    }
    if (std::wcslen(path) >= kPathCapacity) {
        errno = ENAMETOOLONG;
        return false;
    }
    CuStrCpy8(out, path, static_cast<CuLong>(kPathCapacity), 0);
    return true;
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
    char narrowedPath[kPathCapacity];
    char narrowedMode[kPathCapacity];
    if (!narrowPath(path, narrowedPath) || !narrowPath(mode, narrowedMode))
        return nullptr;
    return std::fopen(narrowedPath, narrowedMode);
}

FILE* wfsopen(const wchar_t* path, const wchar_t* mode, ...) { return wfopen(path, mode); }

FILE* wfreopen(const wchar_t* path, const wchar_t* mode, FILE* stream)
{
    char narrowedPath[kPathCapacity];
    char narrowedMode[kPathCapacity];
    if (!narrowPath(path, narrowedPath) || !narrowPath(mode, narrowedMode))
        return nullptr;
    return std::freopen(narrowedPath, narrowedMode, stream);
}

int wchdir(const wchar_t* path)
{
    char narrowed[kPathCapacity];
    return narrowPath(path, narrowed) ? chdir(narrowed) : -1;
}

int wremove(const wchar_t* path)
{
    char narrowed[kPathCapacity];
    return narrowPath(path, narrowed) ? std::remove(narrowed) : -1;
}

int wrmdir(const wchar_t* path)
{
    char narrowed[kPathCapacity];
    return narrowPath(path, narrowed) ? rmdir(narrowed) : -1;
}

int waccess(const wchar_t* path, int mode)
{
    char narrowed[kPathCapacity];
    return narrowPath(path, narrowed) ? access(narrowed, mode) : -1;
}

int wcstat(const wchar_t* path, struct stat* info)
{
    char narrowed[kPathCapacity];
    return narrowPath(path, narrowed) ? stat(narrowed, info) : -1;
}

int wopen(const wchar_t* path, int flags)
{
    char narrowed[kPathCapacity];
    // open reads a mode whenever it creates a file; without one the new file's
    // permission bits would be whatever the stack held.
    return narrowPath(path, narrowed) ? open(narrowed, flags, 0664) : -1;
}

int wrename(const wchar_t* from, const wchar_t* to)
{
    char narrowedFrom[kPathCapacity];
    char narrowedTo[kPathCapacity];
    if (!narrowPath(from, narrowedFrom) || !narrowPath(to, narrowedTo))
        return -1;
    return std::rename(narrowedFrom, narrowedTo);
}

int wmkdir(const wchar_t* path)
{
    char narrowed[kPathCapacity];
    return narrowPath(path, narrowed) ? mkdir(narrowed, 0755) : -1;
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
    char narrowed[kPathCapacity];
    if (getcwd(narrowed, std::min(static_cast<std::size_t>(size), kPathCapacity)) == nullptr)
        return nullptr;
    return CuStrCpy16(buf, narrowed, size, 1);
}

int wsystem(const wchar_t* command)
{
    if (command == nullptr)
        return std::system(nullptr);
    char* narrowed = CuStrDup8(command);
    if (narrowed == nullptr)
        return 0;
    int status = std::system(narrowed);
    CuFree(narrowed);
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
    char* narrowed = CuStrDup8(s);
    if (narrowed == nullptr)
        return;
    errno = reported;
    std::perror(narrowed);
    CuFree(narrowed);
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
