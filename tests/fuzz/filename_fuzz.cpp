// Arbitrary texts through canonical paths: every text ends in a canonical path or in the
// refusal, the canonical form is its own canonical form (up to the '/' of a volume's
// root), and a path that passed the refusal stays inside any folder it is joined under,
// as text and as the bytes the system would be given. The UTF-8 form agrees with the
// wide one, made on a copy or in place.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/exceptions.h"
#include "core/memory.h"
#include "core/owned_buffer.h"
#include "core/system_path.h"
#include "core/text_conversion.h"
#include "io/filename.h"

namespace {

// The first byte chooses the flag; the rest are UTF-16 units in little-endian order, so
// that '/', '\', '.', ':' and characters of any low byte all come up.
struct Input {
    bool useCurrentDirectory = false;
    std::wstring text;
};

Input inputOf(const std::uint8_t* data, std::size_t size)
{
    Input input;
    if (size == 0)
        return input;
    input.useCurrentDirectory = (data[0] & 1) != 0;
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        wchar_t unit = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
        if (unit != 0)
            input.text += unit;
    }
    return input;
}

std::string encoded(const std::wstring& text)
{
    char* bytes = CuStrDupUTF8(text.c_str());
    std::string result(bytes);
    CuFree(bytes);
    return result;
}

bool climbs(const std::string& text)
{
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input input = inputOf(data, size);
    // The UTF-8 form works on the bytes: its result is the encoding of the wide one.
    std::string utf8Path;
    bool utf8Refused = false;
    try {
        utf8Path = Util::Filename::CanonicalUTF8(encoded(input.text), input.useCurrentDirectory);
    } catch (const Util::BaseException&) {
        utf8Refused = true;
    }
    // Made where the bytes lie, it gives the same.
    std::string bytesIn = encoded(input.text);
    Util::CuOwned<char> inPlace(static_cast<char*>(CuMalloc(bytesIn.size() + 1)));
    std::memcpy(inPlace.get(), bytesIn.c_str(), bytesIn.size() + 1);
    try {
        std::size_t length
            = Util::Filename::CanonicalUTF8InPlace(inPlace, bytesIn.size(), input.useCurrentDirectory);
        check(!utf8Refused && std::string(inPlace.get(), length) == utf8Path && inPlace.get()[length] == 0);
    } catch (const Util::BaseException&) {
        check(utf8Refused);
    }
    std::wstring path;
    try {
        path = Util::Filename(input.text.c_str(), input.useCurrentDirectory).GetText();
    } catch (const Util::BaseException&) {
        check(utf8Refused);
        return 0;
    }
    check(!utf8Refused && utf8Path == encoded(path));
    check(!path.empty());
    check(path.find(L'\\') == std::wstring::npos && path.find(L"//") == std::wstring::npos);
    check(path.find(L"/./") == std::wstring::npos);
    // "./" stands in for a current directory that cannot be named; the rest is absolute.
    // A volume's root comes out as c:/ after a "..", and as c: when made canonical again:
    // from then on the form stays.
    if (path.compare(0, 2, L"./") != 0) {
        std::wstring again = Util::Filename(path.c_str(), false).GetText();
        check(again == path || (path.back() == L'/' && again == path.substr(0, path.size() - 1)));
        check(Util::Filename(again.c_str(), false).GetText() == again);
    }

    std::string bytes(3 * path.size() + 1, '\0');
    CuLong length = CuPathCpySystem(bytes.data(), path.c_str(), bytes.size());
    if (length >= 0) {
        bytes.resize(static_cast<std::size_t>(length));
        check(!climbs(bytes));
    }

    Util::Filename joined(L"/target", false);
    joined.Append(path.c_str());
    std::wstring inside = joined.GetText();
    check(inside == L"/target" || inside.compare(0, 8, L"/target/") == 0);

    Util::Filename parts(path.c_str(), false);
    parts.GetPath();
    parts.GetName();
    parts.GetExtension();
    parts.PopNameAndExt(static_cast<CuLong>(size % 5));
    return 0;
}
