// CuPRegex, the library's regular expressions: one compiled PCRE2 pattern with matching,
// repeated matching, subpattern extraction and splitting, for 8-bit and wide text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// PCRE2's compiled pattern, kept opaque: the rest of the library never sees PCRE2.
struct pcre2_real_code_8;

// Matching works on 8-bit text. A wide pattern or subject is narrowed to the low byte of
// each of its characters, one byte per character, so every offset a match reports is
// also a character index into the wide text.
class CuPRegex {
public:
    // Pair i: start and end (one past the last character) of capturing subpattern i,
    // 0 being the whole match; an unset subpattern is (-1, -1).
    using Spans = std::vector<std::pair<int, int>>;

    class exception : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // The options are PCRE2 compile option bits, taking effect at the next compile.
    explicit CuPRegex(unsigned options);
    // These compile at once and throw on a pattern that does not compile.
    CuPRegex(const char* pattern, unsigned options);
    CuPRegex(const std::string& pattern, unsigned options);
    CuPRegex(const wchar_t* pattern, unsigned options);
    CuPRegex(const std::wstring& pattern, unsigned options);
    // The copy holds its own compiled pattern, independent of the source's.
    CuPRegex(const CuPRegex& other);
    ~CuPRegex();

    // Each replaces the compiled pattern with the new one, compiled with the options held.
    CuPRegex& operator=(const char* pattern);
    CuPRegex& operator=(const std::string& pattern);
    CuPRegex& operator=(const wchar_t* pattern);
    CuPRegex& operator=(const std::wstring& pattern);
    CuPRegex& operator=(const CuPRegex& other);

    std::uint32_t options() const;
    void options(unsigned options);

    // The first match at or after start: the whole match and the subpatterns up to the
    // highest-numbered one that took part. No match, or a start past the end: empty.
    // Matching and gmatch throw when PCRE2 cannot tell ("match failed: " and its
    // message, such as "match limit exceeded"), and for a match whose offsets pass
    // 2147483647 ("match offset past 2147483647").
    Spans match(const char* subject, unsigned start) const;
    Spans match(const std::string& subject, unsigned start) const;
    Spans match(const wchar_t* subject, unsigned start) const;
    Spans match(const std::wstring& subject, unsigned start) const;

    // One pair per successive whole match; an empty match at the search position ends
    // the search without being recorded.
    Spans gmatch(const std::string& subject) const;
    Spans gmatch(const std::wstring& subject) const;

    static int matched(const Spans& spans, unsigned i);
    // -1 for an index past the list or an unset subpattern.
    static int match_length(const Spans& spans, unsigned i);
    // The text of subpattern i; empty when it is unset; an index past the list throws.
    static std::string substr(const char* subject, const Spans& spans, unsigned i);
    static std::string substr(const std::string& subject, const Spans& spans, unsigned i);
    static std::wstring substr(const std::wstring& subject, const Spans& spans, unsigned i);
    // The text of every pair of the list, in order.
    static std::vector<std::string> substr(const std::string& subject, const Spans& spans);
    static std::vector<std::wstring> substr(const std::wstring& subject, const Spans& spans);

    // The pieces between the matches of gmatch. Without keepEmpty, empty pieces are
    // dropped. A max other than 0 keeps at most max pieces, the last holding the rest of
    // the subject, separators included. Pieces may lie past any offset a span list holds.
    std::vector<std::wstring> split(const std::wstring& subject, bool keepEmpty, unsigned max) const;
    std::vector<std::string> split(const std::string& subject, bool keepEmpty, unsigned max) const;
    std::vector<std::wstring> split(const std::wstring& subject, unsigned max, bool keepEmpty) const;
    std::vector<std::string> split(const std::string& subject, unsigned max, bool keepEmpty) const;

private:
    // Spans with offsets of any size: the pieces of a split reach past the span list's.
    using Offsets = std::vector<std::pair<std::size_t, std::size_t>>;

    // The match on bytes of a known length, so that no subject is cut at a zero byte.
    Spans matchBytes(const char* subject, std::size_t length, std::size_t start) const;
    Offsets gmatchBytes(const char* subject, std::size_t length) const;
    pcre2_real_code_8* compile(const char* pattern, std::size_t length);
    static pcre2_real_code_8* clone_re(const pcre2_real_code_8* re);
    void release();

    pcre2_real_code_8* re;
    std::uint32_t opts;
};

// Appends the pieces of text between successive matches of pattern to out, empty ones
// included, and returns out's new size; -1 when the pattern does not compile or matching
// fails (pieces already appended stay).
int CuStrSplit(const wchar_t* text, const wchar_t* pattern, std::vector<std::wstring>& out);
