// String filters: a filter spec split at its commas, one compiled expression per inclusion or
// exclusion.
#include "text/string_filter.h"

#include <string>

namespace Util {

StringFilter::StringFilter(const wchar_t* spec)
    : defaultReject(0)
{
    if (spec == nullptr || spec[0] == 0)
        return;
    defaultReject = 1;
    std::vector<std::wstring> entries;
    CuStrSplit(spec, L",", entries);
    for (const std::wstring& entry : entries) {
        if (entry == L"+" || entry == L"-") {
            defaultReject = entry == L"-" ? 1 : 0;
            clear();
            continue;
        }
        bool exclusion = !entry.empty() && entry[0] == L'-';
        bool marked = exclusion || (!entry.empty() && entry[0] == L'+');
        const wchar_t* expression = entry.c_str() + (marked ? 1 : 0);
        patterns.push_back(SharedPtr<Pattern>(new Pattern { CuPRegex(expression, 0), exclusion ? 0 : 1 }));
    }
}

StringFilter::~StringFilter() { clear(); }

int StringFilter::Match(const wchar_t* text) const
{
    bool accepted = defaultReject == 0;
    for (const SharedPtr<Pattern>& pattern : patterns) {
        bool matched;
        try {
            matched = !pattern->expression.match(text != nullptr ? text : L"", 0).empty();
        } catch (const CuPRegex::exception&) {
            // An exclusion that could not be decided must not let the string through.
            return 0;
        }
        accepted = pattern->include != 0 ? accepted || matched : accepted && !matched;
    }
    return accepted ? 1 : 0;
}

void StringFilter::clear() { patterns.clear(); }

} // namespace Util
