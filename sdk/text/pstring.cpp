// Length-prefixed strings: each constructor fills a new array and only then takes it
// over, so a refused text leaves nothing behind.
#include "text/pstring.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>

#include "core/exceptions.h"

namespace Util {

namespace {

    // The largest length that fits in the length byte.
    const std::size_t kLongest = 255;
    // The length-prefixed form of the empty text, which NULL stands for.
    const unsigned char kEmpty[] = { 0 };

    void checkLength(std::size_t n)
    {
        // A 256-character text is refused here, before any memory is allocated.
        if (n > kLongest)
            throw BaseException(L"Unable to represent string of '%d' characters", static_cast<int>(n));
    }

    // n + 2 bytes: the length byte, the characters, the terminator.
    CuOwned<unsigned char> newArray(std::size_t n)
    {
        // Takes n + 2 bytes, which is at most 257 since every caller keeps n at 255 or less.
        CuOwned<unsigned char> array(static_cast<unsigned char*>(CuMalloc(n + 2)));
        if (array == nullptr)
            throw std::bad_alloc();
        array.get()[0] = static_cast<unsigned char>(n);
        // This terminator lets c_str read the characters as a C string, so the constructors copy
        // only the characters.
        array.get()[n + 1] = 0;
        return array;
    }

} // namespace

PString::PString(const wchar_t* text)
{
    if (text == nullptr)
        text = L"";
    std::size_t n = std::wcslen(text);
    checkLength(n);
    CuOwned<unsigned char> array = newArray(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The unsigned cast makes a negative wchar_t count as a large value, so it is refused. For
        // example, U+00E9 is stored as byte 0xE9, while U+0100 throws.
        if (static_cast<std::uint32_t>(text[i]) > 0xFF)
            throw BaseException(L"Unable to represent non-ASCII character");
        array.get()[i + 1] = static_cast<unsigned char>(text[i]);
    }
    // The array is stored only after every character has passed the check.
    bytes = SharedArray<unsigned char>(std::move(array));
}

PString::PString(const char* text)
{
    if (text == nullptr)
        text = "";
    std::size_t n = std::strlen(text);
    checkLength(n);
    CuOwned<unsigned char> array = newArray(n);
    // Bytes are copied as they are, with no limit on their values.
    std::memcpy(array.get() + 1, text, n);
    bytes = SharedArray<unsigned char>(std::move(array));
}

PString::PString(const unsigned char* prefixed)
{
    if (prefixed == nullptr)
        prefixed = kEmpty;
    // The length comes from the prefix byte, so any terminator in the source is never read.
    std::size_t n = prefixed[0];
    CuOwned<unsigned char> array = newArray(n);
    std::memcpy(array.get() + 1, prefixed + 1, n);
    bytes = SharedArray<unsigned char>(std::move(array));
}

// Skips the length byte. A zero byte among the characters ends this view early, while p_str still
// carries the full length.
const char* PString::c_str() const { return reinterpret_cast<const char*>(bytes.Get() + 1); }

const unsigned char* PString::p_str() const { return bytes.Get(); }

void PString::PStringToC16(const unsigned char* prefixed, std::wstring& out)
{
    if (prefixed == nullptr)
        prefixed = kEmpty;
    // Each byte is widened to the same value, so {3, 'a', 'b', 'c'} gives L"abc" and 0xE9 gives
    // U+00E9.
    out.assign(prefixed + 1, prefixed + 1 + prefixed[0]);
}

} // namespace Util
