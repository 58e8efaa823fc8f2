// Util::SimplePixlocParser takes a Pixloc, the media server's http request locator, apart
// into host, port, server root, script, query and decoded parameters.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Util {

// The info keys under which a parser keeps the pieces of its Pixloc.
inline constexpr const wchar_t* KeyURL = L"url";
inline constexpr const wchar_t* KeyHostname = L"hostname";
inline constexpr const wchar_t* KeyPort = L"port";
inline constexpr const wchar_t* KeyImageServerRoot = L"imageServerRoot";
inline constexpr const wchar_t* KeyRelativeUrl = L"relUrl";
inline constexpr const wchar_t* KeyScriptName = L"script";
inline constexpr const wchar_t* KeyQuery = L"query";
// Every Pixloc begins with this, case included.
inline constexpr const wchar_t* _UrlPathStart = L"http://";

// Every failure is a BaseException. Texts returned by the getters belong to the parser and
// stay valid until their entry is set again or the parser goes.
class SimplePixlocParser {
public:
    SimplePixlocParser();
    // Checks the form of the Pixloc, stores its pieces and parses its parameters.
    explicit SimplePixlocParser(const wchar_t* pixloc);

    // Splits the stored relative part into script, query and parameters; parameters
    // already present stay unless parsed again. Nothing happens without a relative part.
    void ParsePixloc();

    // NULL when the key or name is absent.
    const wchar_t* GetPixlocInfo(const wchar_t* key) const;
    void SetPixlocInfo(const wchar_t* key, const wchar_t* value);
    const wchar_t* GetParam(const wchar_t* name) const;
    // The last value set wins; a name keeps the position of its first setting.
    void SetParam(const wchar_t* name, const wchar_t* value);
    // Every parameter name once, in the order of first setting.
    std::vector<std::wstring> GetParamNames() const;

private:
    void validateUrl(const wchar_t* pixloc);
    // Decodes one value from text and leaves text just past the '&' or the terminator that
    // ended it: percent escapes, '+' for a space, backslash escapes and quoting.
    static std::wstring decodeParam(const wchar_t*& text);

    std::map<std::wstring, std::wstring> info;
    std::map<std::wstring, std::wstring> params;
    std::vector<std::wstring> paramNames;
};

} // namespace Util
