// Canonical paths worked out on the text where it lies: the prefix of a relative text put
// before it, the sweep that collapses separators and resolves ".." components on the way,
// then the "." sweep. A copy is the same work on a copy of the text. One template serves
// wide text and UTF-8 bytes alike: '/', '\', '.' and ':' never occur inside a longer
// UTF-8 form, so the bytes give exactly the encoding of the wide result.
#include "io/filename.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string_view>

#include "core/exceptions.h"
#include "core/text_conversion.h"

namespace {

template <typename Char> bool isSeparator(Char c) { return c == '/' || c == '\\'; }

template <typename Char> bool isAsciiLetter(Char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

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

// UTF-8 text ends at its first zero byte, as a wide text does.
std::size_t textLength(const char* text, std::size_t length)
{
    const void* terminator = std::memchr(text, 0, length);
    return terminator != nullptr ? static_cast<std::size_t>(static_cast<const char*>(terminator) - text)
                                 : length;
}

void startAtCurrentDirectory(std::string& result) { result = currentDirectoryPrefix(); }

void startAtCurrentDirectory(std::wstring& result)
{
    CuStrCpy16(result, currentDirectoryPrefix().c_str(), 0, 0);
}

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
// the first removal nothing moves.
template <typename Char> std::size_t moveDown(Char* text, std::size_t from, std::size_t end, std::size_t at)
{
    if (at != from)
        std::char_traits<Char>::move(text + at, text + from, end - from);
    return at + (end - from);
}

// When text[0, size) ends in a ".." component, removes it with the component before it;
// false when no '/' stands before it, which would climb above the first component.
template <typename Char> bool resolveLastParent(const Char* text, std::size_t& size)
{
    if (size < 3 || text[size - 3] != '/' || text[size - 2] != '.' || text[size - 1] != '.')
        return true;
    using View = std::basic_string_view<Char>;
    std::size_t previous = size == 3 ? View::npos : View(text, size).rfind('/', size - 4);
    if (previous == View::npos)
        return false;
    size = previous;
    return true;
}

// Where the first "/./" from `from` on starts, or npos. Paths hold far fewer '.' than
// '/', so the search goes from dot to dot.
template <typename Char> std::size_t findDotComponent(std::basic_string_view<Char> text, std::size_t from)
{
    for (std::size_t dot = text.find('.', from + 1); dot != text.npos; dot = text.find('.', dot + 1)) {
        if (dot + 1 < text.size() && text[dot - 1] == '/' && text[dot + 1] == '/')
            return dot - 1;
    }
    return text.npos;
}

// Drops every "." component that a '/' follows from text[0, size), in one sweep over
// it: dropping one never makes another. Returns the size left.
template <typename Char> std::size_t dropCurrentComponents(Char* text, std::size_t size)
{
    using View = std::basic_string_view<Char>;
    const View view(text, size);
    std::size_t kept = findDotComponent(view, 0);
    if (kept == View::npos)
        return size;
    for (std::size_t next = kept + 2;;) {
        std::size_t found = findDotComponent(view, next);
        kept = moveDown(text, next, std::min(found, size), kept);
        if (found == View::npos)
            return kept;
        next = found + 2;
    }
}

// What the sweep writes before the text's own characters, and how far ahead of what it
// writes the text must start so that nothing written overtakes what is still to be
// read: every character gives at most one, except a ':' that no separator follows,
// which gives ":/".
template <typename Char> struct Head {
    std::basic_string<Char> prefix; // "/", the current directory, or nothing
    std::size_t skipped = 0; // the "." or "./" that the current directory stands for
    std::size_t room = 0;
};

template <typename Char> Head<Char> headOf(const Char* text, std::size_t length, bool useCurrentDirectory)
{
    Head<Char> head;
    const Char* end = text + length;
    if ((length == 0 || !isSeparator(*text)) && !hasVolumePrefix(text, end)) {
        if (!useCurrentDirectory) {
            head.prefix = Char('/');
        } else {
            if (length == 1 && *text == '.')
                head.skipped = 1;
            else if (length >= 2 && text[0] == '.' && isSeparator(text[1]))
                head.skipped = 2;
            startAtCurrentDirectory(head.prefix);
        }
    }
    head.room = head.prefix.size();
    for (const Char* colon = text + head.skipped;
         (colon = std::char_traits<Char>::find(colon, end - colon, ':')) != nullptr; ++colon) {
        if (colon + 1 == end || !isSeparator(colon[1]))
            ++head.room;
    }
    return head;
}

// Writes the canonical form from the buffer's start, where the prefix stands already
// (written characters), reading the text from [from, end), and ends it with a zero;
// returns its length. Each ".." component is resolved as it is written, so that what it
// removes never takes room. Once one is refused, the rest is only copied: the refusal
// shows the text as it stands at that ".." component. A '/' is written at most where a
// character was read, and the final one only after a ".." took more, so the form fits
// in [0, end] whatever it holds.
template <typename Char>
std::size_t sweep(Char* buffer, std::size_t written, std::size_t from, std::size_t end)
{
    std::size_t size = written;
    bool afterSeparator = size != 0 && buffer[size - 1] == '/';
    bool refused = false;
    for (std::size_t next = from; next != end;) {
        if (isSeparator(buffer[next])) {
            if (!afterSeparator) {
                refused = refused || !resolveLastParent(buffer, size);
                buffer[size++] = '/';
            }
            afterSeparator = true;
            ++next;
        } else if (buffer[next] == ':') {
            buffer[size++] = ':';
            ++next;
            // A separator that follows writes the '/' itself, in the place it was read.
            afterSeparator = next == end || !isSeparator(buffer[next]);
            if (afterSeparator)
                buffer[size++] = '/';
        } else {
            std::size_t run = next + 1;
            while (run != end && !isSeparator(buffer[run]) && buffer[run] != ':')
                ++run;
            size = moveDown(buffer, next, run, size);
            next = run;
            afterSeparator = false;
        }
    }
    if (refused || !resolveLastParent(buffer, size))
        refuse(std::basic_string<Char>(buffer, size));

    size = dropCurrentComponents(buffer, size);
    if (size == 0 || buffer[size - 1] == ':')
        buffer[size++] = '/';
    else if (size > 1 && buffer[size - 1] == '/')
        --size;
    buffer[size] = 0;
    return size;
}

// The canonical form of text[0, length), written where room(capacity) says: a buffer of
// capacity characters that holds the text at its start, the text's own bytes when the
// form is made in place. Returns the form's length; a zero follows it.
template <typename Char, typename Room>
std::size_t canonicalForm(const Char* text, std::size_t length, bool useCurrentDirectory, Room room)
{
    Head<Char> head = headOf(text, length, useCurrentDirectory);
    std::size_t from = std::max(head.room, head.skipped);
    std::size_t end = from + (length - head.skipped);
    Char* buffer = room(std::max(end, length) + 1);
    if (from != head.skipped)
        std::char_traits<Char>::move(buffer + from, buffer + head.skipped, length - head.skipped);
    buffer[end] = 0;
    std::char_traits<Char>::copy(buffer, head.prefix.data(), head.prefix.size());
    return sweep(buffer, head.prefix.size(), from, end);
}

template <typename Char>
std::basic_string<Char> canonicalCopy(const Char* text, std::size_t length, bool useCurrentDirectory)
{
    std::basic_string<Char> result;
    result.resize(canonicalForm(text, length, useCurrentDirectory, [&](std::size_t capacity) {
        result.resize(capacity - 1);
        std::char_traits<Char>::copy(result.data(), text, length);
        return result.data();
    }));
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
    return canonicalCopy(text, std::wcslen(text), useCurrentDirectory);
}

std::string Filename::CanonicalUTF8(const char* text, std::size_t length, bool useCurrentDirectory)
{
    if (text == nullptr)
        return std::string();
    return canonicalCopy(text, textLength(text, length), useCurrentDirectory);
}

std::size_t Filename::CanonicalUTF8InPlace(CuOwned<char>& text, std::size_t length, bool useCurrentDirectory)
{
    length = textLength(text.get(), length);
    return canonicalForm(text.get(), length, useCurrentDirectory, [&](std::size_t capacity) {
        if (capacity > length + 1) {
            void* grown = CuRealloc(text.get(), capacity);
            if (grown == nullptr)
                throw BaseException(L"Filename: No memory for %lld bytes.", static_cast<long long>(capacity));
            text.release();
            text.reset(static_cast<char*>(grown));
        }
        return text.get();
    });
}

} // namespace Util
