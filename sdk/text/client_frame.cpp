// The frame that the clients of the media generator share: the entry that widens the
// command line and the refusals of the words it could not, the program name, the parse
// with its usage texts and the guarded work.
#include "text/client_frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "core/formatted_output.h"
#include "core/memory.h"
#include "core/text_conversion.h"

namespace {

// The words that reached the client as the empty text because they are not UTF-8, by
// the address of that text: the parser moves the words' pointers about, not the texts.
std::vector<std::pair<const wchar_t*, const char*>> sUndecodedWords;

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
            sUndecodedWords.emplace_back(wideWords[converted], words[converted]);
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
    for (const auto& [text, bytes] : sUndecodedWords) {
        if (text == word)
            return bytes;
    }
    return nullptr;
}

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The character of a well-formed four-byte form at s, of the n bytes there; 0 for none.
char32_t fourByteCharacter(const unsigned char* s, std::size_t n)
{
    if (n < 4 || s[0] < 0xF0 || s[0] > 0xF4 || !isContinuation(s[1]) || !isContinuation(s[2])
        || !isContinuation(s[3]))
        return 0;
    char32_t c = static_cast<char32_t>(
        (s[0] & 0x07) << 18 | (s[1] & 0x3F) << 12 | (s[2] & 0x3F) << 6 | (s[3] & 0x3F));
    return c >= 0x10000 && c <= 0x10FFFF ? c : 0;
}

// The bytes of a word that is not UTF-8, printable ASCII as it is, the rest as \xHH.
std::wstring shownBytes(const char* bytes)
{
    std::wstring shown;
    for (const char* p = bytes; *p != 0; ++p) {
        unsigned char byte = static_cast<unsigned char>(*p);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += static_cast<wchar_t>(byte);
        } else {
            wchar_t escaped[8];
            CuSPrintf(escaped, 8, L"\\x%02X", static_cast<unsigned>(byte));
            shown += escaped;
        }
    }
    return shown;
}

} // namespace

char32_t CuClientFirstFourByteCharacter(const char* bytes, std::size_t n)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    char32_t first = 0;
    for (std::size_t i = 0; i < n;) {
        if (char32_t c = fourByteCharacter(s + i, n - i)) {
            if (first == 0)
                first = c;
            i += 4;
            continue;
        }
        std::size_t length = static_cast<std::size_t>(CuUTF8FormLength(s[i]));
        if (length == 0 || length > n - i
            || CuUTF8ToWide(s + i, static_cast<CuLong>(length)) == kUTF8NoCharacter)
            return 0;
        i += length;
    }
    return first;
}

std::wstring CuClientUndecodedRefusal(
    const wchar_t* noun, const char* bytes, const wchar_t* given, const wchar_t* cannot)
{
    std::wstring refusal;
    std::wstring shown = shownBytes(bytes);
    if (char32_t c = CuClientFirstFourByteCharacter(bytes, std::strlen(bytes))) {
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
    return name;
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
    int result = CuArgParse2(count, words, form);
    // A port that no connection can use is refused like any other bad value.
    if (result == 0 && (port < 1 || port > 65535)) {
        CuArgParse2ReportBadValue(L"-P");
        result = -2;
    }
    if (result != 0 || help != 0) {
        ShowUsage();
        finish(result != 0 ? 1 : 0);
    }
}

void ClientFrame::ShowUsage() const
{
    CuArgParse2PrintUsage(form);
    CuPrintf(L"%ls", description);
}

// A value the parse stored from an undecoded word is the empty text, which would stand in
// for the word given: an empty Pixloc sent, a host "" looked up, a file "" opened. The
// positional words are what a client sends; an option's value is only its own.
void ClientFrame::refuseUndecodedValues() const
{
    for (const auto& [word, bytes] : sUndecodedWords) {
        const arg_form* entry = CuArgParse2EntryOfWord(form, word);
        if (entry == nullptr)
            continue;
        std::wstring noun = entry->label != nullptr ? entry->label : entry->name;
        if (noun.size() > 2 && noun.front() == L'<' && noun.back() == L'>')
            noun = noun.substr(1, noun.size() - 2);
        bool option = entry->kind == kArgKindOption;
        std::wstring given = option ? std::wstring(L" given with ") + entry->flag : L"";
        throw BaseException(L"%ls",
            CuClientUndecodedRefusal(
                noun.c_str(), bytes, given.c_str(), option ? L"the program cannot take" : L"cannot be sent")
                .c_str());
    }
}

int ClientFrame::Run(const std::function<int()>& work)
{
    int status = 1;
    try {
        refuseUndecodedValues();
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
