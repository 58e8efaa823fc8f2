// The frame that the clients of the media generator share: the entry that widens the
// command line and the refusals of the words it could not, the program name, the parse
// with its usage texts and the guarded work.
#include "text/client_frame.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/exceptions.h"
#include "core/formatted_output.h"
#include "core/memory.h"
#include "core/text_conversion.h"
#include "text/shown_text.h"

namespace {

// The words that reached the client as the empty text because they are not UTF-8, by
// the address of that text: the parser moves the words' pointers about, not the texts.
// Every value word is looked up, so a lookup must not grow with the words.
std::unordered_map<const wchar_t*, const char*> sUndecodedWords;

// The first value word of the parse that did not decode, and the entry it was given to.
const char* sUndecodedValue = nullptr;
const arg_form* sUndecodedValueEntry = nullptr;

} // namespace

int CuClientMain(int count, char** words, ClientWideMain wideMain)
{
    wchar_t** wideWords = static_cast<wchar_t**>(CuMalloc(sizeof(wchar_t*) * (count > 0 ? count : 1)));
    if (wideWords == nullptr)
        return 1;
    int converted = 0;
    for (; converted < count; ++converted) {
        wideWords[converted] = CuStrDup16(words[converted], 0);
        if (wideWords[converted] == nullptr)
            break;
        if (wideWords[converted][0] == 0 && words[converted][0] != 0)
            sUndecodedWords.emplace(wideWords[converted], words[converted]);
    }
    int result = converted == count ? wideMain(count, wideWords) : 1;
    sUndecodedWords.clear();
    for (int i = 0; i < converted; ++i)
        CuFree(wideWords[i]);
    CuFree(wideWords);
    return result;
}

const char* CuClientUndecodedWord(const wchar_t* word)
{
    auto found = sUndecodedWords.find(word);
    return found != sUndecodedWords.end() ? found->second : nullptr;
}

namespace {

// The length of the whole well-formed UTF-8 character at s, of the n bytes there, U+FFFF
// and those above it included, which uncarried then holds (else 0). 0 when none begins there.
std::size_t characterLength(const unsigned char* s, std::size_t n, char32_t& uncarried)
{
    char32_t c = 0;
    std::size_t length = CuShownCharacterAt(s, n, c);
    uncarried = length != 0 && c >= 0xFFFF ? c : 0;
    return length;
}

// A report is cut at 16383 characters, and a long word quoted whole would push its reason
// out: past kQuotedWhole characters (bytes, for bytes that are not UTF-8) a quote shows
// only the first and the last kQuotedEnd.
const std::size_t kQuotedWhole = 100;
const std::size_t kQuotedEnd = 40;

// The quote of n units: those before headEnd and from tailStart on around "..." where
// headEnd < tailStart, else all of them; show(i, out) appends how unit i is shown.
template <typename Show>
std::wstring quoted(std::size_t n, std::size_t headEnd, std::size_t tailStart, Show show)
{
    bool cut = headEnd < tailStart;
    std::wstring out;
    for (std::size_t i = 0; i < (cut ? headEnd : n); ++i)
        show(i, out);
    if (cut) {
        out += L"...";
        for (std::size_t i = tailStart; i < n; ++i)
            show(i, out);
    }
    return out;
}

// The bytes of a word that did not decode, printable ASCII as it is, the rest as \xHH. A
// word that is UTF-8 text is cut between characters and counted in them; one that is not
// is counted in bytes and still never cut inside a whole character that it holds.
std::wstring shownBytes(const char* bytes, bool utf8)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t n = std::strlen(bytes);
    // Where each character begins, and each byte that is part of none.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < n;) {
        starts.push_back(i);
        char32_t uncarried = 0;
        std::size_t length = characterLength(s + i, n - i, uncarried);
        i += length != 0 ? length : 1;
    }
    std::size_t headEnd = n;
    std::size_t tailStart = n;
    if (utf8 && starts.size() > kQuotedWhole) {
        headEnd = starts[kQuotedEnd];
        tailStart = starts[starts.size() - kQuotedEnd];
    } else if (!utf8 && n > kQuotedWhole) {
        headEnd = *(std::upper_bound(starts.begin(), starts.end(), kQuotedEnd) - 1);
        tailStart = *std::lower_bound(starts.begin(), starts.end(), n - kQuotedEnd);
    }
    return quoted(n, headEnd, tailStart, [s](std::size_t i, std::wstring& out) {
        if (s[i] < 0x80)
            CuShownAppend(out, static_cast<wchar_t>(s[i]));
        else
            CuShownAppendByte(out, s[i]);
    });
}

} // namespace

char32_t CuClientFirstUncarried(const char* bytes, std::size_t n)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    char32_t first = 0;
    for (std::size_t i = 0; i < n;) {
        char32_t uncarried = 0;
        std::size_t length = characterLength(s + i, n - i, uncarried);
        if (length == 0)
            return 0;
        if (first == 0)
            first = uncarried;
        i += length;
    }
    return first;
}

std::wstring CuClientQuoted(const wchar_t* word)
{
    std::size_t n = std::wcslen(word);
    bool cut = n > kQuotedWhole;
    return quoted(n, cut ? kQuotedEnd : n, cut ? n - kQuotedEnd : n,
        [word](std::size_t i, std::wstring& out) { CuShownAppend(out, word[i]); });
}

std::wstring CuClientUndecodedRefusal(
    const wchar_t* noun, const char* bytes, const wchar_t* given, const wchar_t* cannot)
{
    std::wstring refusal;
    char32_t c = CuClientFirstUncarried(bytes, std::strlen(bytes));
    std::wstring shown = shownBytes(bytes, c != 0);
    if (c != 0) {
        CuSPrintf(refusal, L"The %ls \"%ls\"%ls holds U+%04X, which %ls", noun, shown.c_str(), given,
            static_cast<unsigned>(c), cannot);
    } else {
        CuSPrintf(refusal, L"The %ls \"%ls\"%ls is not UTF-8 text", noun, shown.c_str(), given);
    }
    return refusal;
}

namespace {

std::wstring programNameOf(const wchar_t* path)
{
    std::wstring name = path != nullptr ? path : L"";
    std::size_t separator = name.find_last_of(L"\\/");
    if (separator != std::wstring::npos)
        name.erase(0, separator + 1);
    std::size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos)
        name.erase(dot);
    // The caller chooses the name as freely as a word: every report begins with it.
    return CuShownText(name);
}

// A value word that did not decode is the empty text, which would stand in for the word
// given: an empty Pixloc sent, a host "" looked up, a port in which the evaluator finds
// no number. It is converted by nothing and refused once the parse is done, also when a
// later value of its option would take its place.
bool takeUndecodedValue(const arg_form* entry, const wchar_t* word)
{
    const char* bytes = CuClientUndecodedWord(word);
    if (bytes != nullptr && sUndecodedValue == nullptr) {
        sUndecodedValue = bytes;
        sUndecodedValueEntry = entry;
    }
    return bytes != nullptr;
}

} // namespace

const wchar_t* progName(const wchar_t* path)
{
    // Cut once: cutting the kept name again on every call would strip one more
    // extension each time, and one run would show two names.
    static const std::wstring kept = programNameOf(path);
    return kept.c_str();
}

namespace Util {

ClientFrame::ClientFrame(int count, wchar_t** words, const wchar_t* description)
    : port(kDefaultPort)
    , host(CuStrDup(kDefaultIPAddress))
    , help(0)
    , count(count)
    , words(words)
    , description(description)
    , name(progName(count > 0 ? words[0] : L""))
    , form(nullptr)
{
}

ClientFrame::~ClientFrame() { CuFree(host); }

void ClientFrame::Parse(arg_form* builtForm)
{
    if (builtForm == nullptr) {
        CuPrintf(L"Internal Error\n");
        finish(1);
    }
    form = builtForm;
    sUndecodedValue = nullptr;
    arg_value_refused = takeUndecodedValue;
    int result = CuArgParse2(count, words, form);
    arg_value_refused = nullptr;
    // A port that no connection can use is refused like any other bad value.
    if (result == 0 && (port < 1 || port > 65535)) {
        CuArgParse2ReportBadValue(L"-P");
        result = -2;
    }
    if (result != 0 || (help != 0 && sUndecodedValue == nullptr)) {
        ShowUsage();
        finish(result != 0 ? 1 : 0);
    }
}

void ClientFrame::ShowUsage() const
{
    CuArgParse2PrintUsage(form);
    CuPrintf(L"%ls", description);
}

// The positional words are what a client sends; an option's value is only its own.
void ClientFrame::refuseUndecodedValue() const
{
    if (sUndecodedValue == nullptr)
        return;
    const arg_form* entry = sUndecodedValueEntry;
    std::wstring noun = entry->label != nullptr ? entry->label : entry->name;
    if (noun.size() > 2 && noun.front() == L'<' && noun.back() == L'>')
        noun = noun.substr(1, noun.size() - 2);
    bool option = entry->kind == kArgKindOption;
    std::wstring given = option ? std::wstring(L" given with ") + entry->flag : L"";
    throw BaseException(L"%ls",
        CuClientUndecodedRefusal(noun.c_str(), sUndecodedValue, given.c_str(),
            option ? L"the program cannot take" : L"cannot be sent")
            .c_str());
}

int ClientFrame::Run(const std::function<int()>& work)
{
    int status = 1;
    try {
        refuseUndecodedValue();
        status = work();
    } catch (BaseException& failure) {
        CuPrintf(L"%ls failed because %ls\n", name, failure.what());
    } catch (...) {
        CuPrintf(L"%ls failed because %ls\n", name, L"an unknown exception occurred");
    }
    CuArgParse2Dispose(form);
    form = nullptr;
    return outputChecked(status);
}

int ClientFrame::outputChecked(int status) const
{
    // What could not be written is a failure, not a success whose output vanished;
    // the report goes where it can still be read.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        CuFPrintf(stderr, L"%ls failed because %ls\n", name, L"Could not write to standard output");
        return 1;
    }
    return status;
}

void ClientFrame::finish(int status)
{
    CuArgParse2Dispose(form);
    CuFree(host);
    host = nullptr;
    std::exit(outputChecked(status));
}

} // namespace Util
