// Util::SimplePixlocParser takes a Pixloc, the media server's http request locator, apart
// into host, port, server root, script, query and decoded parameters.
#include "inet/pixloc_parser.h"

#include <cwchar>

#include "core/exceptions.h"

namespace Util {

namespace {

    int hexDigit(wchar_t c)
    {
        if (c >= L'0' && c <= L'9')
            return c - L'0';
        if (c >= L'a' && c <= L'f')
            return c - L'a' + 10;
        if (c >= L'A' && c <= L'F')
            return c - L'A' + 10;
        return -1;
    }

    // text is just past a '%': %XX, or %uXXXX for a character beyond one byte. Leaves text
    // past the last digit. A character that cannot be part of a text (0) is refused.
    wchar_t decodedEscape(const wchar_t*& text)
    {
        int digits = 2;
        if (*text == L'u' || *text == L'U') {
            ++text;
            digits = 4;
        }
        wchar_t value = 0;
        for (int i = 0; i < digits; ++i, ++text) {
            int digit = hexDigit(*text);
            if (digit < 0)
                throw BaseException(L"Illegal url encoding at %ls", text);
            value = static_cast<wchar_t>(value * 16 + digit);
        }
        if (value == 0)
            throw BaseException(L"Illegal url encoding at %ls", text - 1);
        return value;
    }

} // namespace

SimplePixlocParser::SimplePixlocParser() = default;

SimplePixlocParser::SimplePixlocParser(const wchar_t* pixloc)
{
    validateUrl(pixloc);
    ParsePixloc();
}

void SimplePixlocParser::validateUrl(const wchar_t* pixloc)
{
    if (pixloc == nullptr)
        throw BaseException(L"NULL Pixloc in constructor");
    SetPixlocInfo(KeyURL, pixloc);
    std::size_t prefixLength = std::wcslen(_UrlPathStart);
    if (std::wcsncmp(pixloc, _UrlPathStart, prefixLength) != 0)
        throw BaseException(L"Invalid Pixloc: %ls", pixloc);
    const wchar_t* authority = pixloc + prefixLength;
    const wchar_t* rootStart = std::wcschr(authority, L'/');
    if (rootStart == nullptr || rootStart[1] == 0)
        throw BaseException(L"Invalid Pixloc: %ls", pixloc);
    const wchar_t* rootEnd = std::wcschr(rootStart + 1, L'/');
    if (rootEnd == nullptr)
        throw BaseException(L"Invalid Pixloc: %ls", pixloc);

    std::wstring hostname(authority, rootStart);
    std::size_t colon = hostname.rfind(L':');
    std::wstring port = colon == std::wstring::npos ? L"80" : hostname.substr(colon + 1);
    SetPixlocInfo(KeyHostname, hostname.c_str());
    SetPixlocInfo(KeyPort, port.c_str());
    SetPixlocInfo(KeyImageServerRoot, std::wstring(rootStart, rootEnd).c_str());
    SetPixlocInfo(KeyRelativeUrl, rootEnd + 1);
}

void SimplePixlocParser::ParsePixloc()
{
    const wchar_t* stored = GetPixlocInfo(KeyRelativeUrl);
    if (stored == nullptr || *stored == 0)
        return;
    // A copy: storing the script and the query must not move the text being read.
    const std::wstring relUrl = stored;
    const wchar_t* text = relUrl.c_str();
    const std::size_t end = relUrl.size();

    // The query starts after a '?', or, at an '=' before any '?', after the last '/'
    // before that '='; the script ends at the character that opened the query.
    std::size_t queryStart = end;
    std::size_t scriptEnd = end;
    std::size_t afterSlash = std::wstring::npos;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == L'/') {
            afterSlash = i + 1;
        } else if (text[i] == L'?') {
            queryStart = i + 1;
            scriptEnd = i;
            break;
        } else if (text[i] == L'=') {
            if (afterSlash != std::wstring::npos) {
                queryStart = afterSlash;
                scriptEnd = afterSlash - 1;
            }
            break;
        }
    }

    const std::wstring scriptText = relUrl.substr(0, scriptEnd);
    const wchar_t* scriptCursor = scriptText.c_str();
    SetPixlocInfo(KeyScriptName, decodeParam(scriptCursor).c_str());
    SetPixlocInfo(KeyQuery, text + queryStart);

    std::size_t position = queryStart;
    while (position < end) {
        const wchar_t* rest = text + position;
        const wchar_t* equals = std::wcschr(rest, L'=');
        if (equals == nullptr)
            throw BaseException(L"Missing value for %ls at %ls", text, rest);
        if (equals == rest)
            throw BaseException(L"Invalid url %ls at %ls", text, rest);
        const std::wstring name(rest, equals);
        const wchar_t* cursor = equals + 1;
        const std::wstring value = decodeParam(cursor);
        position = static_cast<std::size_t>(cursor - text);
        SetParam(name.c_str(), value.c_str());
    }
}

std::wstring SimplePixlocParser::decodeParam(const wchar_t*& text)
{
    std::wstring value;
    bool singleQuoted = false;
    bool doubleQuoted = false;
    for (;;) {
        wchar_t c = *text++;
        if (c == 0)
            break;
        if (c == L'&' && !singleQuoted && !doubleQuoted)
            break;
        // A decoded character is data: no '+' to turn into a space, no '&' that ends the
        // value; a decoded backslash or quote still acts as one.
        if (c == L'%') {
            c = decodedEscape(text);
        } else if (c == L'+') {
            value += L' ';
            continue;
        }
        if (c == L'\\') {
            value += c;
            wchar_t escaped = *text;
            if (escaped == 0 || escaped == L'&')
                throw BaseException(L"Illegal escape at %ls", text);
            ++text;
            value += escaped == L'%' ? decodedEscape(text) : escaped;
            continue;
        }
        if (c == L'\'' && !doubleQuoted)
            singleQuoted = !singleQuoted;
        else if (c == L'"' && !singleQuoted)
            doubleQuoted = !doubleQuoted;
        value += c;
    }
    return value;
}

const wchar_t* SimplePixlocParser::GetPixlocInfo(const wchar_t* key) const
{
    auto entry = info.find(key);
    return entry == info.end() ? nullptr : entry->second.c_str();
}

void SimplePixlocParser::SetPixlocInfo(const wchar_t* key, const wchar_t* value) { info[key] = value; }

const wchar_t* SimplePixlocParser::GetParam(const wchar_t* name) const
{
    auto entry = params.find(name);
    return entry == params.end() ? nullptr : entry->second.c_str();
}

void SimplePixlocParser::SetParam(const wchar_t* name, const wchar_t* value)
{
    // The map holds exactly the names of the list, so it says whether a name is new.
    auto entry = params.find(name);
    if (entry != params.end()) {
        entry->second = value;
        return;
    }
    paramNames.push_back(name);
    try {
        params.emplace(name, value);
    } catch (...) {
        paramNames.pop_back();
        throw;
    }
}

std::vector<std::wstring> SimplePixlocParser::GetParamNames() const { return paramNames; }

} // namespace Util
