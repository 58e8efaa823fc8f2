// CuPRegex's compiling, copying and matching: every call of PCRE2 in the library lives in
// this file.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "text/regex.h"

#include <climits>
#include <cstring>
#include <memory>
#include <pcre2.h>

#include "core/text_conversion.h"

namespace {

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

// One byte per character, every character kept: a character whose low byte is 0 becomes
// a zero byte inside the text instead of ending it, so the offsets stay character indices
// and nothing after such a character is hidden from the pattern.
std::string narrowed(const wchar_t* text)
{
    std::string bytes;
    CuStrCpy8(bytes, text, 0);
    return bytes;
}

// The span list holds int offsets: a match beyond them cannot be reported, and leaving
// it out would pass for no match.
int spanOffset(PCRE2_SIZE offset)
{
    if (offset > static_cast<PCRE2_SIZE>(INT_MAX))
        throw CuPRegex::exception("match offset past 2147483647");
    return static_cast<int>(offset);
}

// PCRE2_ERROR_NOMATCH is the only negative result that says no match. The others (the
// match, depth and heap limits above all) say the answer is unknown, and a caller that
// took them for no match would let through what a pattern was meant to catch.
bool found(int result)
{
    if (result >= 0)
        return true;
    if (result == PCRE2_ERROR_NOMATCH)
        return false;
    PCRE2_UCHAR message[256];
    if (pcre2_get_error_message(result, message, sizeof message) < 0)
        message[0] = 0;
    throw CuPRegex::exception(std::string("match failed: ") + reinterpret_cast<const char*>(message));
}

} // namespace

CuPRegex::CuPRegex(unsigned options)
    : re(nullptr)
    , opts(options)
{
}

CuPRegex::CuPRegex(const char* pattern, unsigned options)
    : CuPRegex(options)
{
    compile(pattern, std::strlen(pattern));
}

CuPRegex::CuPRegex(const std::string& pattern, unsigned options)
    : CuPRegex(options)
{
    compile(pattern.data(), pattern.size());
}

CuPRegex::CuPRegex(const wchar_t* pattern, unsigned options)
    : CuPRegex(narrowed(pattern), options)
{
}

CuPRegex::CuPRegex(const std::wstring& pattern, unsigned options)
    : CuPRegex(pattern.c_str(), options)
{
}

CuPRegex::CuPRegex(const CuPRegex& other)
    : re(clone_re(other.re))
    , opts(other.opts)
{
}

CuPRegex::~CuPRegex() { release(); }

CuPRegex& CuPRegex::operator=(const char* pattern)
{
    release();
    compile(pattern, std::strlen(pattern));
    return *this;
}

CuPRegex& CuPRegex::operator=(const std::string& pattern)
{
    release();
    compile(pattern.data(), pattern.size());
    return *this;
}

CuPRegex& CuPRegex::operator=(const wchar_t* pattern) { return *this = narrowed(pattern); }

CuPRegex& CuPRegex::operator=(const std::wstring& pattern) { return *this = pattern.c_str(); }

CuPRegex& CuPRegex::operator=(const CuPRegex& other)
{
    if (this == &other)
        return *this;
    // The copy is taken before the old pattern goes, so a failed copy changes nothing.
    pcre2_code* copy = clone_re(other.re);
    release();
    re = copy;
    opts = other.opts;
    return *this;
}

std::uint32_t CuPRegex::options() const { return opts; }

void CuPRegex::options(unsigned options) { opts = options; }

void CuPRegex::release()
{
    pcre2_code_free(re);
    re = nullptr;
}

pcre2_code* CuPRegex::compile(const char* pattern, std::size_t length)
{
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    re = pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(pattern), length, opts, &errorCode, &errorOffset, nullptr);
    if (re == nullptr) {
        PCRE2_UCHAR message[256];
        if (pcre2_get_error_message(errorCode, message, sizeof message) < 0)
            message[0] = 0;
        std::string text(reinterpret_cast<const char*>(message));
        text += " at: ";
        if (errorOffset < length)
            text.append(pattern + errorOffset, length - errorOffset);
        throw exception(text);
    }
    return re;
}

pcre2_code* CuPRegex::clone_re(const pcre2_code* re)
{
    if (re == nullptr)
        return nullptr;
    pcre2_code* copy = pcre2_code_copy(re);
    if (copy == nullptr)
        throw exception("not enough memory");
    return copy;
}

CuPRegex::Spans CuPRegex::match(const char* subject, unsigned start) const
{
    return matchBytes(subject, std::strlen(subject), start);
}

CuPRegex::Spans CuPRegex::match(const std::string& subject, unsigned start) const
{
    return matchBytes(subject.data(), subject.size(), start);
}

CuPRegex::Spans CuPRegex::match(const wchar_t* subject, unsigned start) const
{
    return match(narrowed(subject), start);
}

CuPRegex::Spans CuPRegex::match(const std::wstring& subject, unsigned start) const
{
    return match(subject.c_str(), start);
}

CuPRegex::Spans CuPRegex::matchBytes(const char* subject, std::size_t length, std::size_t start) const
{
    if (re == nullptr)
        throw exception("match on unitialized expression");
    MatchData data(pcre2_match_data_create_from_pattern(re, nullptr));
    if (data == nullptr)
        throw exception("not enough memory");
    Spans spans;
    if (start > length)
        return spans;
    // The vector holds every subpattern, so the result is never 0.
    int pairs = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(subject), length, start, 0, data.get(), nullptr);
    if (!found(pairs))
        return spans;
    const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data.get());
    for (int i = 0; i < pairs; ++i) {
        PCRE2_SIZE from = offsets[2 * i];
        PCRE2_SIZE to = offsets[2 * i + 1];
        if (from == PCRE2_UNSET)
            spans.emplace_back(-1, -1);
        else
            spans.emplace_back(spanOffset(from), spanOffset(to));
    }
    return spans;
}

CuPRegex::Spans CuPRegex::gmatch(const std::string& subject) const
{
    Spans spans;
    for (auto [start, end] : gmatchBytes(subject.data(), subject.size()))
        spans.emplace_back(spanOffset(start), spanOffset(end));
    return spans;
}

CuPRegex::Spans CuPRegex::gmatch(const std::wstring& subject) const
{
    return gmatch(narrowed(subject.c_str()));
}

CuPRegex::Offsets CuPRegex::gmatchBytes(const char* subject, std::size_t length) const
{
    if (re == nullptr)
        throw exception("gmatch on unitialized expression");
    Offsets spans;
    if (length == 0)
        return spans;
    // Room for the whole match only, whatever subpatterns the pattern has.
    MatchData data(pcre2_match_data_create(1, nullptr));
    if (data == nullptr)
        throw exception("not enough memory");
    const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data.get());
    std::size_t offset = 0;
    while (offset < length) {
        // 0 only says that the subpatterns did not fit: the whole match is there.
        if (!found(pcre2_match(
                re, reinterpret_cast<PCRE2_SPTR>(subject), length, offset, 0, data.get(), nullptr)))
            break;
        if (offsets[1] == offset)
            break;
        spans.emplace_back(offsets[0], offsets[1]);
        offset = offsets[1];
    }
    return spans;
}
