// depend-tool: asks the media generator to check the dependencies of all its virtual
// files, or of the listed ones, and prints the count and the paths it did not find.
#include <cwchar>
#include <string>

#include "clients/client_exchange.h"
#include "clients/joined_list.h"
#include "core/exceptions.h"
#include "core/formatted_output.h"
#include "core/memory.h"
#include "net/message.h"
#include "text/client_frame.h"

namespace {

const wchar_t* const kDescriptionString
    = L"Check dependencies. If one or more virtual file paths are specified\n"
      L"then only those files are checked.\n"
      L"Otherwise, all dependencies are checked.\n";

// A path without a scheme is a path of the server's read: scheme.
std::wstring entryOfPath(const wchar_t* path)
{
    std::wstring entry = std::wcschr(path, L':') == nullptr ? L"read:/" : L"";
    return entry + path;
}

Util::JoinedList sFileList(L"path", entryOfPath);

int argFileList(int count, wchar_t** words)
{
    sFileList.AddWords(count, words);
    return 0;
}

// Given paths are never turned into a check of everything: a list that was asked for and
// cannot be sent whole is refused before anything is sent.
int checkDependencies(Util::ClientFrame& frame, const wchar_t* file)
{
    sFileList.Complete(file);
    Util::ClientExchange exchange(frame.host, frame.port);
    bool listed = !sFileList.Text().empty();
    Util::Message request(listed ? L"CheckDependendentFiles" : L"CheckDependencies", 1, 0);
    if (listed)
        request.AddParam(L"CheckDependentFileList", sFileList.Text().c_str());
    auto reply = exchange.Transact(request, L"System monitor did not reply");
    CuLong count = reply->GetParamAsInt(L"CheckDependenciesCountParam", -1);
    if (count < 0)
        throw Util::BaseException(L"Invalid System monitor response");
    CuPrintf(L"%d media deleted\n", static_cast<int>(count));
    std::size_t length = 0;
    const char* notFound = listed ? reply->GetParamUTF8(L"CheckDependentFileList", &length) : nullptr;
    if (notFound != nullptr && length != 0) {
        CuPrintf(L"\nThe following files were not found:\n");
        CuJoinedListPrintUTF8(notFound, length);
    }
    return 0;
}

} // namespace

int wmain(int count, wchar_t** words)
{
    Util::ClientFrame frame(count, words, kDescriptionString);
    wchar_t* file = nullptr;
    // clang-format off
    frame.Parse(CuArgParse2Init(0,
        L"", L"usage: %ls [-h -f <file name> -P <port> -I <IP Address>] [<path list>]", frame.Name(),
        L"-f %S:<file name>", &file, L"File containing files to check.",
        L"-P %d:<port>", &frame.port, L"Media Generators port",
        L"-h", kArgFlag, &frame.help, L"Print help",
        L"-I %S:<IP Address>", &frame.host, L"Media Generators IP Address",
        L"", kArgSubr, argFileList, L"List of files to check",
        nullptr));
    // clang-format on
    int status = frame.Run([&] { return checkDependencies(frame, file); });
    CuFree(file);
    return status;
}

int main(int count, char** words) { return CuClientMain(count, words, wmain); }
