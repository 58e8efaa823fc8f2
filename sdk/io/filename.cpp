// Canonical paths worked out on the text: the prefix of a relative text, the copy that
// collapses separators, then the ".." and "." sweeps, each one pass over the text.
#include "io/filename.h"

#include <unistd.h>

#include <algorithm>
#include <cwchar>

#include "core/exceptions.h"
#include "core/text_conversion.h"

namespace {

bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool isAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

bool isAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// A letter, then letters and digits, then ':' (c: and disk2:, not 2d:).
bool hasVolumePrefix(const wchar_t* text)
{
    if (!isAsciiLetter(text[0]))
        return false;
    std::size_t i = 1;
    while (isAsciiLetter(text[i]) || isAsciiDigit(text[i]))
        ++i;
    return text[i] == L':';
}

// The current directory ending in '/'; "./" when the system cannot give it in 1023
// bytes, or gives a name that is not UTF-8: no wide text names that directory, and the
// root in its place would name another file.
std::wstring currentDirectoryPrefix()
{
    char bytes[1024];
    if (getcwd(bytes, sizeof bytes) == nullptr)
        return L"./";
    wchar_t decoded[1024];
    std::wstring prefix = CuStrCpy16(decoded, bytes, 1024, 0);
    if (prefix.empty())
        return L"./";
    if (prefix.back() != L'/')
        prefix += L'/';
    return prefix;
}

[[noreturn]] void refuse(const std::wstring& text)
{
    throw Util::BaseException(L"Illegal path: %ls", text.c_str());
}

// Moves [from, end) down to at (at <= from); returns where the moved run ends.
std::size_t moveDown(std::wstring& text, std::size_t from, std::size_t end, std::size_t at)
{
    std::wstring::traits_type::move(text.data() + at, text.data() + from, end - from);
    return at + (end - from);
}

// Resolves every ".." component against the one before it in one sweep, written over
// the text itself: [0, kept) is resolved, [next, size) not yet read. What stands before
// the first '/' is never taken away.
void resolveParents(std::wstring& text)
{
    std::size_t kept = text.find(L'/');
    if (kept == std::wstring::npos)
        return;
    for (std::size_t next = kept; next < text.size();) {
        std::size_t end = std::min(text.find(L'/', next + 1), text.size());
        if (end - next == 3 && text[next + 1] == L'.' && text[next + 2] == L'.') {
            std::size_t previous = kept == 0 ? std::wstring::npos : text.rfind(L'/', kept - 1);
            if (previous == std::wstring::npos) {
                text.erase(kept, next - kept);
                refuse(text);
            }
            kept = previous;
        } else {
            kept = moveDown(text, next, end, kept);
        }
        next = end;
    }
    text.resize(kept);
}

// Drops every "." component that a '/' follows, in one sweep over the text: dropping
// one never makes another.
void dropCurrentComponents(std::wstring& text)
{
    std::size_t kept = text.find(L"/./");
    if (kept == std::wstring::npos)
        return;
    for (std::size_t next = kept + 2;;) {
        std::size_t found = text.find(L"/./", next);
        std::size_t end = std::min(found, text.size());
        kept = moveDown(text, next, end, kept);
        if (found == std::wstring::npos)
            break;
        next = found + 2;
    }
    text.resize(kept);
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
    std::wstring result;
    if (!isSeparator(text[0]) && !hasVolumePrefix(text)) {
        if (!useCurrentDirectory) {
            result = L"/";
        } else {
            if (text[0] == L'.' && text[1] == 0)
                ++text;
            else if (text[0] == L'.' && isSeparator(text[1]))
                text += 2;
            result = currentDirectoryPrefix();
        }
    }

    // Room for the whole text at once: a long path grown a character at a time is
    // copied over and over.
    result.reserve(result.size() + std::wcslen(text));
    bool afterSeparator = !result.empty() && result.back() == L'/';
    for (; *text != 0; ++text) {
        if (isSeparator(*text)) {
            if (!afterSeparator)
                result += L'/';
            afterSeparator = true;
        } else if (*text == L':') {
            result += L":/";
            afterSeparator = true;
        } else {
            result += *text;
            afterSeparator = false;
        }
    }

    resolveParents(result);
    dropCurrentComponents(result);
    if (result.empty() || result.back() == L':')
        result += L'/';
    else if (result.size() > 1 && result.back() == L'/')
        result.pop_back();
    return result;
}

} // namespace Util
