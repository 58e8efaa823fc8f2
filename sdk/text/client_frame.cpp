// The frame that the clients of the media generator share: the entry that widens the
// command line, the program name, the parse with its usage texts and the guarded work.
#include "text/client_frame.h"

#include <cstdio>
#include <cstdlib>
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

const char* CuClientFirstUndecodedWord()
{
    return sUndecodedWords.empty() ? nullptr : sUndecodedWords.front().second;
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

int ClientFrame::Run(const std::function<int()>& work)
{
    int status = 1;
    try {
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
