// translate-tool: asks the media generator where the media of one Pixloc is kept and
// prints that path, or the server's reason when there is none.
#include <cstddef>
#include <cstdio>

#include "clients/client_exchange.h"
#include "core/exceptions.h"
#include "core/formatted_output.h"
#include "core/memory.h"
#include "core/owned_buffer.h"
#include "io/filename.h"
#include "net/message.h"
#include "text/client_frame.h"
#include "text/shown_text.h"

namespace {

const wchar_t* const kDescriptionString
    = L"prints the path to the image associated with Pixloc.\n"
      L"If an image exists, the image extension is included in the path.\n"
      L"Otherwise, the path is printed with no extension.\n";

int translate(const Util::ClientFrame& frame, const wchar_t* pixloc)
{
    Util::ClientExchange exchange(frame.host, frame.port);
    Util::Message request(L"TranslatePixloc", 1, 0);
    request.AddParam(L"url", pixloc);
    // The reply's command is not looked at: a result is a result.
    auto reply = exchange.Transact(request, nullptr);
    std::size_t length = 0;
    if (Util::CuOwned<char> path = reply->TakeParamUTF8(L"result", length)) {
        // The path goes out in the UTF-8 it arrived in, never widened, made canonical
        // where it was received: a long one is never copied.
        try {
            length = Util::Filename::CanonicalUTF8InPlace(path, length, true);
        } catch (Util::BaseException& refused) {
            // "Illegal path: %ls" names the server's path: a report shows it.
            throw Util::BaseException(L"%ls", CuShownText(refused.what()).c_str());
        }
        Util::DataOutput(stdout).Write(path.get(), length);
        std::fputc('\n', stdout);
        return 0;
    }
    const wchar_t* error = reply->GetParam(L"error");
    CuPrintf(L"%ls failed because %ls\n", frame.Name(),
        error != nullptr ? CuShownText(error).c_str() : L"an unknown error occurred");
    return 1;
}

} // namespace

int wmain(int count, wchar_t** words)
{
    Util::ClientFrame frame(count, words, kDescriptionString);
    wchar_t* pixloc = nullptr;
    // clang-format off
    frame.Parse(CuArgParse2Init(0,
        L"", L"usage: %ls [-P <port> -I <IP Address>] <Pixloc>", frame.Name(),
        L"%S:<Pixloc>", &pixloc, L"Vistaloom url",
        L"-P %d:<port>", &frame.port, L"Media Generators port",
        L"-I %S:<IP Address>", &frame.host, L"Media Generators IP Address",
        nullptr));
    // clang-format on
    int status = frame.Run([&] { return translate(frame, pixloc); });
    CuFree(pixloc);
    return status;
}

int main(int count, char** words) { return CuClientMain(count, words, wmain); }
