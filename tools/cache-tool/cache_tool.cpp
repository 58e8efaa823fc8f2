// cache-tool: asks the media generator to clear its cache of media older than an age,
// to list what that would clear, or to clear the media of given Pixlocs.
#include <cstdio>
#include <string>
#include <string_view>

#include "clients/client_exchange.h"
#include "clients/joined_list.h"
#include "core/exceptions.h"
#include "core/formatted_output.h"
#include "core/memory.h"
#include "core/text_conversion.h"
#include "net/message.h"
#include "text/client_frame.h"
#include "text/shown_text.h"

namespace {

const wchar_t* const kDescriptionString
    = L"Check or clear the cache of results older than age.\n"
      L"If Pixlocs are specified, the images associated with those Pixlocs are cleared (age is ignored).\n"
      L"Otherwise, all generated images are checked.\n"
      L"If age is specified as 0, all checked images are cleared.\n";

// Stands for "no -a given": clearCache compares age with it to choose between clearing by age and
// refusing with the usage text.
const double kNoAge = -1.0;

// Kept at file scope because the parser's word collector, argPixlocList, gets only the words; with
// no entryOf, each word is its own entry.
Util::JoinedList sPixlocList(L"Pixloc", nullptr);

int argPixlocList(int count, wchar_t** words)
{
    sPixlocList.AddWords(count, words);
    // Returns 0 for every word: a refused word is kept inside sPixlocList and only thrown later,
    // by Complete.
    return 0;
}

int deletedCount(const Util::Message& reply, const wchar_t* failure)
{
    // A reply without the count reads as -1, so a missing or negative count becomes a
    // BaseException carrying the caller's failure text rather than a printed number.
    CuLong count = reply.GetParamAsInt(L"ClearCacheCountParam", -1);
    if (count < 0)
        throw Util::BaseException(L"%ls", failure);
    return static_cast<int>(count);
}

void clearPixlocs(Util::ClientExchange& exchange)
{
    Util::Message request(L"ClearCachePixlocs", 1, 0);
    // All Pixlocs travel as one ";"-joined text parameter, which is why JoinedList refuses any
    // entry holding ";".
    request.AddParam(L"ClearCachePixlocList", sPixlocList.Text().c_str());
    auto reply = exchange.Transact(request, L"System monitor did not reply");
    CuPrintf(L"%d media deleted\n", deletedCount(*reply, L"Invalid System monitor response"));
    std::size_t length = 0;
    // The reply reuses the request's parameter name to carry the Pixlocs that had no media; an
    // absent or empty one prints nothing more.
    const char* notFound = reply->GetParamUTF8(L"ClearCachePixlocList", &length);
    if (notFound != nullptr && length != 0) {
        CuPrintf(L"\nNo media was found for the following pixlocs:\n");
        CuJoinedListPrintUTF8(notFound, length);
    }
}

void previewClear(Util::ClientExchange& exchange, double age)
{
    Util::Message request(L"PreviewClearCache", 1, 0);
    request.AddDoubleParam(L"PreviewClearCacheParam", age);
    auto reply = exchange.Transact(request, L"System monitor did not reply");
    CuLong length = 0;
    const void* block = reply->GetParamAsBlock(L"PreviewClearCacheListParam", length);
    // No block, or an empty one, means nothing would be cleared, and nothing is printed.
    if (block == nullptr || length <= 0)
        return;
    // The listing is the block's UTF-8 text up to a zero byte; a malformed one prints nothing.
    std::string_view listing(static_cast<const char*>(block), static_cast<std::size_t>(length));
    // With no zero byte, find gives npos and substr keeps the whole block; with "a\nb\0junk", only
    // "a\nb" is kept.
    listing = listing.substr(0, listing.find('\0'));
    std::size_t characters = 0;
    // The text is written only when it counts as valid UTF-8.
    if (CuUTF8CountCharacters(listing.data(), listing.size(), &characters))
        Util::DataOutput(stdout).WriteLines(listing.data(), listing.size());
}

void clearByAge(Util::ClientExchange& exchange, double age)
{
    Util::Message request(L"ClearCache", 1, 0);
    request.AddDoubleParam(L"ClearCacheParam", age);
    auto reply = exchange.Transact(request, L"System monitor did not reply\n");
    CuPrintf(L"%d media deleted\n", deletedCount(*reply, L"Invalid System monitor response\n"));
}

// Given Pixlocs are never turned into a clear by age: a list that was asked for and
// cannot be sent whole is refused before anything is sent.
int clearCache(Util::ClientFrame& frame, double age, const wchar_t* file, int preview)
{
    // Must run before any connection: it throws for a refused word, an unreadable file or an
    // asked-for list that came out empty, so nothing is sent then.
    sPixlocList.Complete(file);
    bool listed = !sPixlocList.Text().empty();
    // Neither Pixlocs nor -a: usage is shown and status 1 returned without connecting.
    if (!listed && age == kNoAge) {
        frame.ShowUsage();
        CuPrintf(L"-a <age> parameter required if pixlocs are not specified\n");
        return 1;
    }
    // Constructed only once the arguments have passed; it throws SocketException when the media
    // generator cannot be reached.
    Util::ClientExchange exchange(frame.host, frame.port);
    // A Pixloc list takes precedence: -a and -c are reported as ignored and only that list is
    // cleared.
    if (listed) {
        if (age != kNoAge)
            CuPrintf(L"-a parameter ignored.\n");
        if (preview != 0)
            CuPrintf(L"-c parameter ignored.\n");
        clearPixlocs(exchange);
    } else if (preview != 0) {
        previewClear(exchange, age);
    } else {
        clearByAge(exchange, age);
    }
    return 0;
}

} // namespace

int wmain(int count, wchar_t** words)
{
    Util::ClientFrame frame(count, words, kDescriptionString);
    double age = kNoAge;
    wchar_t* file = nullptr;
    int preview = 0;
    // clang-format off
    frame.Parse(CuArgParse2Init(0,
        L"", L"usage: %ls [-a <age> -c -f <file name> -h -P <port> -I <IP Address>] [pixloc list]", frame.Name(),
        L"-a %F:<age>", &age, L"Delete cached media older than age (days)",
        L"-f %S:<file name>", &file, L"File containing Pixlocs to clear",
        L"-P %d:<port>", &frame.port, L"Media Generators port",
        L"-h", kArgFlag, &frame.help, L"print this message",
        L"-c", kArgFlag, &preview, L"Only list out-of-date media",
        L"-I %S:<IP Address>", &frame.host, L"Media Generators IP Address",
        L"", kArgSubr, argPixlocList, L"List of pixlocs to check",
        nullptr));
    // clang-format on
    int status = frame.Run([&] { return clearCache(frame, age, file, preview); });
    // Freed after Run returns, since the closure passed to Run reads file.
    CuFree(file);
    return status;
}

int main(int count, char** words) { return CuClientMain(count, words, wmain); }
