// A path in canonical form: '/' separators, no runs of them, "." and ".." resolved on the
// text alone, no trailing '/', rooted at '/' or at a volume prefix such as c: .
#pragma once

#include <cstddef>
#include <string>

#include "core/owned_buffer.h"
#include "platform/long32.h"

namespace Util {

// Nothing here touches the file system except reading the current directory: no
// component is checked for existence and no link is followed. A ".." that would climb
// above the first component throws BaseException "Illegal path: %ls". The system's bytes
// of a path (core/system_path.h) hold '/' and '.' exactly where its text does, so the
// refusal holds for the file the system would open.
class Filename {
public:
    Filename() = default;
    // A relative text goes under the current directory when useCurrentDirectory is set,
    // under the root when it is clear. NULL gives the empty text.
    Filename(const wchar_t* text, bool useCurrentDirectory);
    Filename(const Filename& other) = default;
    Filename& operator=(const Filename& other);

    // The canonical form of text, relative texts under the root; on a throw the old
    // text stays.
    void Assign(const wchar_t* text);
    // Joins text to the path with one separator and makes the whole canonical, relative
    // to the root. When that throws, the object holds the joined text as it was.
    Filename& Append(const wchar_t* text);

    const wchar_t* GetText() const { return text.c_str(); }
    // The directory part: "." when there is no '/', the '/' itself for the root or right
    // after a volume prefix.
    std::wstring GetPath() const;
    // The last component, then that component cut before its last '.', then the text
    // from the last '.' on (empty when a '/' follows that '.').
    std::wstring GetNameAndExt() const;
    std::wstring GetName() const;
    std::wstring GetExtension() const;
    // Removes up to count trailing components and returns them last one first, joined by
    // '/'. What remains is not made canonical again.
    std::wstring PopNameAndExt(CuLong count);

    static wchar_t GetSeparator() { return L'/'; }

    // The canonical form of UTF-8 text as UTF-8, the flag as for the constructor, worked
    // out on the bytes themselves: the encoding of what the wide form gives for the
    // decoded text, with nothing widened. The text ends at its first zero byte, as a wide
    // text does; NULL gives the empty text. Throws as the wide form does, with the
    // refused text decoded (empty when its bytes are not UTF-8).
    static std::string CanonicalUTF8(const char* text, std::size_t length, bool useCurrentDirectory);
    static std::string CanonicalUTF8(const std::string& text, bool useCurrentDirectory)
    {
        return CanonicalUTF8(text.c_str(), text.size(), useCurrentDirectory);
    }
    // The same form made where the bytes lie, so that a long text is never copied: text
    // holds length bytes (from CuMalloc, with a zero byte after them) and gets the form,
    // with a zero byte after it; the count of its bytes is returned. The block grows, and
    // may move, only when something goes before the text (the directory of a relative
    // one) or a '/' after a ':'. On a throw the block holds no text to rely on.
    static std::size_t CanonicalUTF8InPlace(
        CuOwned<char>& text, std::size_t length, bool useCurrentDirectory);

private:
    static std::wstring canonical(const wchar_t* text, bool useCurrentDirectory);

    std::wstring text;
};

} // namespace Util
