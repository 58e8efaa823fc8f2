// Canonical paths worked out on the text: the prefix of a relative text, the copy that
// collapses separators and resolves ".." components on the way, then the "." sweep. One
// template serves wide text and UTF-8 bytes alike: '/', '\', '.' and ':' never occur
// inside a longer UTF-8 form, so the bytes give exactly the encoding of the wide result.
#include "io/filename.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "core/exceptions.h"
#include "core/text_conversion.h"

namespace {

template <typename Char> bool isSeparator(Char c) { return c == '/' || c == '\\'; }

template <typename Char> bool isAsciiLetter(Char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

template <typename Char> bool isAsciiDigit(Char c) { return c >= '0' && c <= '9'; }

// A letter, then letters and digits, then ':' (c: and disk2:, not 2d:).
template <typename Char> bool hasVolumePrefix(const Char* text, const Char* end)
{
    if (text == end || !isAsciiLetter(*text))
        return false;
    for (++text; text != end && (isAsciiLetter(*text) || isAsciiDigit(*text));)
        ++text;
    return text != end && *text == ':';
}

// The current directory's UTF-8 bytes ending in '/'; "./" when the system cannot give
// it in 1023 bytes, or gives a name that is not UTF-8: no wide text names that
// directory, and the root in its place would name another file.
std::string currentDirectoryPrefix()
{
    char bytes[1024];
    std::size_t count = 0;
    if (getcwd(bytes, sizeof bytes) == nullptr || !CuUTF8CountCharacters(bytes, std::strlen(bytes), &count)
        || count == 0)
        return "./";
    std::string prefix = bytes;
    if (prefix.back() != '/')
        prefix += '/';
    return prefix;
}

void startAtCurrentDirectory(std::string& result) { result = currentDirectoryPrefix(); }

void startAtCurrentDirectory(std::wstring& result) { CuStrCpy16(result, currentDirectoryPrefix().c_str(), 0, 0); }

[[noreturn]] void refuse(const std::wstring& text)
{
    throw Util::BaseException(L"Illegal path: %ls", text.c_str());
}

[[noreturn]] void refuse(const std::string& text)
{
    std::wstring wide;
    CuStrCpy16(wide, text.c_str(), 0, 0);
    refuse(wide);
}

// Moves [from, end) down to at (at <= from); returns where the moved run ends. Until
// the first removal nothing moves, and a call per component would cost more than the
// sweep itself.
template <typename String> std::size_t moveDown(String& text, std::size_t from, std::size_t end, std::size_t at)
{
    if (at != from)
        String::traits_type::move(text.data() + at, text.data() + from, end - from);
    return at + (end - from);
}

// When the text ends in a ".." component, removes it with the component before it;
// false when no '/' stands before it, which would climb above the first component.
template <typename String> bool resolveLastParent(String& text)
{
    std::size_t size = text.size();
    if (size < 3 || text[size - 3] != '/' || text[size - 2] != '.' || text[size - 1] != '.')
        return true;
    std::size_t previous = size == 3 ? String::npos : text.rfind('/', size - 4);
    if (previous == String::npos)
        return false;
    text.resize(previous);
    return true;
}

// Drops every "." component that a '/' follows, in one sweep over the text: dropping
// one never makes another.
template <typename String> void dropCurrentComponents(String& text)
{
    const typename String::value_type dotComponent[] = { '/', '.', '/', 0 };
    std::size_t kept = text.find(dotComponent);
    if (kept == String::npos)
        return;
    for (std::size_t next = kept + 2;;) {
        std::size_t found = text.find(dotComponent, next);
        std::size_t end = std::min(found, text.size());
        kept = moveDown(text, next, end, kept);
        if (found == String::npos)
            break;
        next = found + 2;
    }
    text.resize(kept);
}

template <typename Char>
std::basic_string<Char> canonicalForm(const Char* text, const Char* end, bool useCurrentDirectory)
{
    std::basic_string<Char> result;
    if ((text == end || !isSeparator(*text)) && !hasVolumePrefix(text, end)) {
        if (!useCurrentDirectory) {
            result = Char('/');
        } else {
            if (end - text == 1 && *text == '.')
                ++text;
            else if (end - text >= 2 && text[0] == '.' && isSeparator(text[1]))
                text += 2;
            startAtCurrentDirectory(result);
        }
    }

    // Room for the whole text at once: a long path grown a character at a time is
    // copied over and over.
    result.reserve(result.size() + (end - text));
    // Each ".." component is resolved as it is copied, so that what it removes never
    // takes memory. Once one is refused, the rest is only copied: the refusal shows the
    // text as it stands at that ".." component.
    bool afterSeparator = !result.empty() && result.back() == '/';
    bool refused = false;
    for (; text != end; ++text) {
        if (isSeparator(*text)) {
            if (!afterSeparator) {
                refused = refused || !resolveLastParent(result);
                result += '/';
            }
            afterSeparator = true;
        } else if (*text == ':') {
            result += ':';
            result += '/';
            afterSeparator = true;
        } else {
            result += *text;
            afterSeparator = false;
        }
    }
    if (refused || !resolveLastParent(result))
        refuse(result);

    dropCurrentComponents(result);
    if (result.empty() || result.back() == ':')
        result += '/';
    else if (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

} // namespace

namespace Util {

Filename::Filename(const wchar_t* text, bool useCurrentDirectory)
    : text(canonical(text, useCurrentDirectory))
{
}

Filename& Filename::operator=(const Filename& other)
{
    if (&other != this)
        text = other.text;
    return *this;
}

void Filename::Assign(const wchar_t* newText) { text = canonical(newText, false); }

Filename& Filename::Append(const wchar_t* more)
{
    if (more == nullptr)
        return *this;
    if (!isSeparator(more[0]) && (text.empty() || !isSeparator(text.back())))
        text += L'/';
    text += more;
    text = canonical(text.c_str(), false);
    return *this;
}

std::wstring Filename::GetPath() const
{
    std::size_t slash = text.rfind(L'/');
    if (slash == std::wstring::npos)
        return L".";
    if (slash == 0 || text[slash - 1] == L':')
        return text.substr(0, slash + 1);
    return text.substr(0, slash);
}

std::wstring Filename::GetNameAndExt() const
{
    std::size_t slash = text.rfind(L'/');
    return slash == std::wstring::npos ? text : text.substr(slash + 1);
}

std::wstring Filename::GetName() const
{
    std::wstring name = GetNameAndExt();
    std::size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

std::wstring Filename::GetExtension() const
{
    std::size_t dot = text.rfind(L'.');
    if (dot == std::wstring::npos || text.find(L'/', dot) != std::wstring::npos)
        return std::wstring();
    return text.substr(dot);
}

std::wstring Filename::PopNameAndExt(CuLong count)
{
    std::wstring popped;
    for (; count > 0 && !text.empty(); --count) {
        std::size_t slash = text.rfind(L'/');
        std::size_t start = slash == std::wstring::npos ? 0 : slash + 1;
        if (!popped.empty())
            popped += L'/';
        popped.append(text, start);
        text.erase(slash == std::wstring::npos ? 0 : slash);
    }
    return popped;
}

std::wstring Filename::canonical(const wchar_t* text, bool useCurrentDirectory)
{
    if (text == nullptr)
        return std::wstring();
    return canonicalForm(text, text + std::wcslen(text), useCurrentDirectory);
}

std::string Filename::CanonicalUTF8(const char* text, std::size_t length, bool useCurrentDirectory)
{
    if (text == nullptr)
        return std::string();
    const void* terminator = std::memchr(text, 0, length);
    const char* end = terminator != nullptr ? static_cast<const char*>(terminator) : text + length;
    return canonicalForm(text, end, useCurrentDirectory);
}

} // namespace Util
