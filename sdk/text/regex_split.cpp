// Reading CuPRegex's span lists and splitting text at matches: the pieces of a subject
// that a span list names, CuPRegex::split and CuStrSplit.
#include "text/regex.h"

#include <algorithm>
#include <cstring>

#include "core/text_conversion.h"

namespace {

// Subpattern i's piece of a subject of the given length; an unset subpattern gives
// (0, 0). Offsets beyond the subject (spans of another text) are cut to its end.
template <class Text> Text piece(const Text& subject, const CuPRegex::Spans& spans, unsigned i)
{
    if (i >= spans.size())
        throw CuPRegex::exception("bad substring index");
    auto [start, end] = spans[i];
    if (start < 0)
        return Text();
    std::size_t from = std::min(static_cast<std::size_t>(start), subject.size());
    std::size_t to = std::clamp(static_cast<std::size_t>(std::max(end, 0)), from, subject.size());
    return subject.substr(from, to - from);
}

template <class Text> std::vector<Text> pieces(const Text& subject, const CuPRegex::Spans& spans)
{
    std::vector<Text> texts;
    for (unsigned i = 0; i < spans.size(); ++i)
        texts.push_back(piece(subject, spans, i));
    return texts;
}

// The pieces between the matches, whose offsets index the subject.
template <class Text, class Matches>
std::vector<Text> splitAt(const Text& subject, const Matches& matches, bool keepEmpty, unsigned max)
{
    Matches between;
    std::size_t prev = 0;
    for (auto [start, end] : matches) {
        if (keepEmpty || prev < start)
            between.emplace_back(prev, start);
        prev = end;
    }
    if (keepEmpty || subject.size() > prev)
        between.emplace_back(prev, subject.size());
    if (max != 0 && between.size() > max) {
        between[max - 1].second = between.back().second;
        between.resize(max);
    }
    std::vector<Text> texts;
    for (auto [start, end] : between)
        texts.push_back(subject.substr(start, end - start));
    return texts;
}

} // namespace

int CuPRegex::matched(const Spans& spans, unsigned i)
{
    return i < spans.size() && spans[i].first >= 0 ? 1 : 0;
}

int CuPRegex::match_length(const Spans& spans, unsigned i)
{
    if (!matched(spans, i))
        return -1;
    return spans[i].second - spans[i].first;
}

std::string CuPRegex::substr(const char* subject, const Spans& spans, unsigned i)
{
    // Only as much of the subject as the span reaches is read.
    std::size_t reach = i < spans.size() ? static_cast<std::size_t>(std::max(spans[i].second, 0)) : 0;
    return piece(std::string(subject, strnlen(subject, reach)), spans, i);
}

std::string CuPRegex::substr(const std::string& subject, const Spans& spans, unsigned i)
{
    return piece(subject, spans, i);
}

std::wstring CuPRegex::substr(const std::wstring& subject, const Spans& spans, unsigned i)
{
    return piece(subject, spans, i);
}

std::vector<std::string> CuPRegex::substr(const std::string& subject, const Spans& spans)
{
    return pieces(subject, spans);
}

std::vector<std::wstring> CuPRegex::substr(const std::wstring& subject, const Spans& spans)
{
    return pieces(subject, spans);
}

std::vector<std::wstring> CuPRegex::split(const std::wstring& subject, bool keepEmpty, unsigned max) const
{
    // Matched as gmatch matches, up to the first zero character.
    std::string bytes;
    CuStrCpy8(bytes, subject.c_str(), 0);
    return splitAt(subject, gmatchBytes(bytes.data(), bytes.size()), keepEmpty, max);
}

std::vector<std::string> CuPRegex::split(const std::string& subject, bool keepEmpty, unsigned max) const
{
    return splitAt(subject, gmatchBytes(subject.data(), subject.size()), keepEmpty, max);
}

std::vector<std::wstring> CuPRegex::split(const std::wstring& subject, unsigned max, bool keepEmpty) const
{
    return split(subject, keepEmpty, max);
}

std::vector<std::string> CuPRegex::split(const std::string& subject, unsigned max, bool keepEmpty) const
{
    return split(subject, keepEmpty, max);
}

int CuStrSplit(const wchar_t* text, const wchar_t* pattern, std::vector<std::wstring>& out)
{
    try {
        CuPRegex re(pattern, 0);
        std::wstring subject = text != nullptr ? text : L"";
        // Narrowed once, not at every match: the offsets index both texts alike.
        std::string bytes;
        CuStrCpy8(bytes, subject.c_str(), 0);
        unsigned start = 0;
        for (;;) {
            CuPRegex::Spans spans = re.match(bytes, start);
            if (spans.empty() || spans[0].second == static_cast<int>(start))
                break;
            out.push_back(subject.substr(start, static_cast<unsigned>(spans[0].first) - start));
            start = static_cast<unsigned>(spans[0].second);
        }
        out.push_back(subject.substr(start));
    } catch (const CuPRegex::exception&) {
        return -1;
    }
    return static_cast<int>(out.size());
}
