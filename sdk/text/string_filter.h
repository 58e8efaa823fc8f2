// Filters that accept or reject a string by a list of regular expressions, each marked as
// an inclusion or an exclusion, written as one line of text.
#pragma once

#include <vector>

#include "io/shared_ptr.h"
#include "platform/long32.h"
#include "text/regex.h"

namespace Util {

// The spec is comma-separated, every piece an entry (no blanks trimmed, no escape):
// "+" accepts by default and "-" rejects by default, both dropping the patterns so far;
// "-expr" excludes what expr matches, "+expr" and any other entry (the empty one too,
// which matches everything) include it. A non-empty spec rejects by default until a "+".
// A match anywhere in the string counts; expressions see the low byte of each character.
class StringFilter {
public:
    // NULL or empty accepts everything. An entry that does not compile throws
    // CuPRegex::exception.
    explicit StringFilter(const wchar_t* spec);
    ~StringFilter();
    StringFilter(const StringFilter&) = delete;
    StringFilter& operator=(const StringFilter&) = delete;

    // 1 when the text passes: every pattern is applied in order, an inclusion that
    // matches accepts and an exclusion that matches rejects, the later overriding the
    // earlier. NULL counts as the empty text. A text that any pattern cannot be
    // matched against (a limit of the matcher reached) does not pass.
    int Match(const wchar_t* text) const;
    // Drops every pattern; the default stays.
    void clear();

private:
    struct Pattern {
        CuPRegex expression;
        CuLong include;
    };

    CuLong defaultReject;
    std::vector<SharedPtr<Pattern>> patterns;
};

} // namespace Util
