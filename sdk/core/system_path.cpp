// Wide paths and host names as the UTF-8 bytes the system is given.
#include "core/system_path.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "core/memory.h"
#include "core/text_conversion.h"

namespace {

// The characters the UTF-8 decoder gives back for their own encoding: a surrogate's
// bytes and U+FFFF are refused by it, and the encoder has no form above U+FFFF.
bool readsBack(wchar_t c)
{
    std::uint32_t u = static_cast<std::uint32_t>(c);
    return u < kUTF8NoCharacter && (u < 0xD800 || u > 0xDFFF);
}

// The most bytes one character takes.
constexpr std::size_t kMaxFormLength = 3;

} // namespace

CuLong CuPathCpySystem(char* out, const wchar_t* path, std::size_t capacity)
{
    if (path == nullptr)
        path = L"";
    std::size_t length = 0;
    for (; *path != 0; ++path) {
        if (!readsBack(*path)) {
            errno = EILSEQ;
            return -1;
        }
        unsigned char form[kMaxFormLength];
        std::size_t formLength = static_cast<std::size_t>(CuWideToUTF8(form, *path));
        if (length + formLength >= capacity) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(out + length, form, formLength);
        length += formLength;
    }
    if (capacity == 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    out[length] = 0;
    return static_cast<CuLong>(length);
}

char* CuPathDupSystem(const wchar_t* path)
{
    std::size_t capacity = kMaxFormLength * (path == nullptr ? 0 : std::wcslen(path)) + 1;
    char* bytes = static_cast<char*>(CuMalloc(capacity));
    if (bytes == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    if (CuPathCpySystem(bytes, path, capacity) < 0) {
        int failure = errno;
        CuFree(bytes);
        errno = failure;
        return nullptr;
    }
    return bytes;
}
