// Case conversion, prefix and suffix tests and joining, for 8-bit and wide text.
#include "core/string_utils.h"

#include <cctype>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <strings.h>

#include "core/wide_runtime.h"

namespace {

enum class Case { Lower, Upper };

// Lets every NULL text behave as the empty text before any length is taken or comparison made.
const char* orEmpty(const char* s) { return s == nullptr ? "" : s; }
const wchar_t* orEmpty(const wchar_t* s) { return s == nullptr ? L"" : s; }

std::size_t lengthOf(const char* s) { return std::strlen(s); }
std::size_t lengthOf(const wchar_t* s) { return std::wcslen(s); }

// Compares at most n characters; with ignoreCase, strncasecmp folds case by the current locale.
int compareN(const char* a, const char* b, std::size_t n, bool ignoreCase)
{
    return ignoreCase ? strncasecmp(a, b, n) : std::strncmp(a, b, n);
}

int compareN(const wchar_t* a, const wchar_t* b, std::size_t n, bool ignoreCase)
{
    return ignoreCase ? wcsnicmp(a, b, n) : std::wcsncmp(a, b, n);
}

char caseOf(char c, Case to)
{
    // The char goes through unsigned char first because std::toupper and std::tolower accept only
    // unsigned char values or EOF, and a byte above 0x7F held in a signed char would be negative.
    int byte = static_cast<unsigned char>(c);
    return static_cast<char>(to == Case::Upper ? std::toupper(byte) : std::tolower(byte));
}

wchar_t caseOf(wchar_t c, Case to)
{
    wint_t wide = static_cast<wint_t>(c);
    return static_cast<wchar_t>(to == Case::Upper ? std::towupper(wide) : std::towlower(wide));
}

// Edits in place up to the terminator and returns the same pointer, so a NULL s comes back
// unchanged.
char* mapText(char* s, Case to)
{
    if (s != nullptr)
        for (char* c = s; *c != 0; ++c)
            *c = caseOf(*c, to);
    return s;
}

template <typename String> String& mapString(String& s, Case to)
{
    // Each character is taken by reference so it is changed inside the string itself; the string's
    // size never changes.
    for (auto& c : s) {
        if (c == 0)
            break;
        c = caseOf(c, to);
    }
    return s;
}

// An empty pattern is compared with the whole text, so it prefixes only the empty text.
template <typename Char> int startsWith(const Char* pattern, const Char* text, bool ignoreCase)
{
    pattern = orEmpty(pattern);
    text = orEmpty(text);
    std::size_t n = lengthOf(pattern);
    // A pattern longer than the text cannot match, and returning here keeps compareN from reading
    // past the text's end.
    if (n > lengthOf(text))
        return 0;
    if (n == 0)
        return *text == 0;
    // Only the pattern's n characters are compared: text "abcdef" with pattern "abc" compares
    // "abc" with "abc" and gives 1.
    return compareN(text, pattern, n, ignoreCase) == 0;
}

template <typename Char> int endsWith(const Char* pattern, const Char* text, bool ignoreCase)
{
    pattern = orEmpty(pattern);
    text = orEmpty(text);
    std::size_t n = lengthOf(pattern);
    std::size_t length = lengthOf(text);
    if (n > length)
        return 0;
    // The comparison starts at length - n: text "file.txt" (8) and pattern ".txt" (4) compare from
    // offset 4. An empty pattern makes n 0, and comparing zero characters gives 0, so every text
    // matches.
    return compareN(text + length - n, pattern, n, ignoreCase) == 0;
}

} // namespace

char* CuStrToLower(char* s) { return mapText(s, Case::Lower); }
// The wide C-string forms use wcslwr and wcsupr rather than caseOf, and hand back NULL for NULL.
wchar_t* CuStrToLower(wchar_t* s) { return s == nullptr ? s : wcslwr(s); }
char* CuStrToUpper(char* s) { return mapText(s, Case::Upper); }
wchar_t* CuStrToUpper(wchar_t* s) { return s == nullptr ? s : wcsupr(s); }

std::string& CuStringToLower(std::string& s) { return mapString(s, Case::Lower); }
std::wstring& CuStringToLower(std::wstring& s) { return mapString(s, Case::Lower); }
std::string& CuStringToUpper(std::string& s) { return mapString(s, Case::Upper); }
std::wstring& CuStringToUpper(std::wstring& s) { return mapString(s, Case::Upper); }

int CuStrStartsWith(const char* pattern, const char* text) { return startsWith(pattern, text, false); }
int CuStrStartsWith(const wchar_t* pattern, const wchar_t* text) { return startsWith(pattern, text, false); }
int CuStrStartsWithI(const char* pattern, const char* text) { return startsWith(pattern, text, true); }
int CuStrStartsWithI(const wchar_t* pattern, const wchar_t* text) { return startsWith(pattern, text, true); }
int CuStrEndsWith(const char* pattern, const char* text) { return endsWith(pattern, text, false); }
int CuStrEndsWith(const wchar_t* pattern, const wchar_t* text) { return endsWith(pattern, text, false); }
int CuStrEndsWithI(const char* pattern, const char* text) { return endsWith(pattern, text, true); }
int CuStrEndsWithI(const wchar_t* pattern, const wchar_t* text) { return endsWith(pattern, text, true); }

const wchar_t* CuStrJoin(const std::vector<std::wstring>& parts, const wchar_t* separator, std::wstring& out)
{
    // Built aside, as out may be one of the parts.
    std::wstring joined;
    // A NULL separator joins with nothing in between, and no parts leave out empty; {"a", "b",
    // "c"} with L", " gives "a, b, c".
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            joined += orEmpty(separator);
        joined += parts[i];
    }
    // out is replaced only after every part has been read; the returned pointer stays valid until
    // out is next changed.
    out = std::move(joined);
    return out.c_str();
}
