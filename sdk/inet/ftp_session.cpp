// Whole FTP sessions on a control connection of their own: storing a local file, and
// fetching a remote one unless the local copy is at least as new.
#include "inet/ftp_client.h"

#include <cwchar>

#include "core/exceptions.h"
#include "core/formatted_output.h"
#include "inet/internal/wire_text.h"
#include "io/stream.h"

namespace Util {

namespace {

    const CuLong kControlBufferSize = 16384;

    // All arguments are checked before the connection is made, so a refused one sends nothing.
    void refuseLineEnds(
        const wchar_t* user, const wchar_t* password, const wchar_t* remoteName, const wchar_t* type)
    {
        const struct {
            const wchar_t* text;
            const wchar_t* what;
        } kArguments[] = {
            { user, L"user name" },
            { password, L"password" },
            { remoteName, L"remote file name" },
            { type, L"transfer type" },
        };
        for (const auto& argument : kArguments) {
            if (CuHasLineEnd(argument.text))
                throw BaseException(L"Error:The %ls holds a line end", argument.what);
        }
    }

    // -1 when the text gives no time.
    time_t localCopyTime(const wchar_t* text)
    {
        if (text == nullptr || *text == 0)
            return -1;
        // Base 0 reads "0x" text as hex and a leading 0 as octal; text without digits gives 0, a
        // known time older than any remote one.
        return static_cast<time_t>(std::wcstoll(text, nullptr, 0));
    }

} // namespace

void FtpClient::openSession(BufferedSocket& control, const wchar_t* user, const wchar_t* password)
{
    // The server's greeting must be 220 before USER goes out; any other code ends the session with
    // that code in the error.
    CuLong code = ReadResponseCode(control);
    if (code != 220)
        throw BaseException(L"Error:%i Unable to create ftp command connection", static_cast<int>(code));
    User(control, user, password);
}

void FtpClient::PutTransaction(const wchar_t* host, CuLong port, const wchar_t* user, const wchar_t* password,
    const wchar_t* localName, const wchar_t* remoteName, const wchar_t* type)
{
    refuseLineEnds(user, password, remoteName, type);
    BufferedSocket control(host, port, TypeAscii, kControlBufferSize);
    openSession(control, user, password);
    setType(control, type);
    Put(control, localName, remoteName);
    // Put leaves the final reply of STOR unread, so the session reads it here; only 226 counts as
    // a stored file, and Bye is sent only then.
    CuLong code = ReadResponseCode(control);
    if (code != 226)
        throw BaseException(
            L"Error:%i put local file %ls, remote file %ls", static_cast<int>(code), localName, remoteName);
    Bye(control);
}

std::wstring FtpClient::GetTransaction(const wchar_t* host, CuLong port, const wchar_t* user,
    const wchar_t* password, const wchar_t* localName, const wchar_t* remoteName, const wchar_t* localTime,
    const wchar_t* type)
{
    refuseLineEnds(user, password, remoteName, type);
    BufferedSocket control(host, port, TypeAscii, kControlBufferSize);
    openSession(control, user, password);
    time_t local = localCopyTime(localTime);
    time_t remote = ReadFileTime(control, remoteName);
    // Local 100 and remote 200 fetch, while 200 and 200 keep the local copy; an unknown time on
    // either side (-1) always fetches.
    if (local == -1 || remote == -1 || local < remote) {
        // The type is sent only when a fetch follows, so the LIST that ReadFileTime issues before
        // it runs without a TYPE command.
        setType(control, type);
        Get(control, localName, remoteName);
    }
    Bye(control);
    std::wstring text;
    // The remote time is returned whether or not a fetch happened, so a caller can store it as the
    // next localTime.
    CuSPrintf(text, L"%lld", static_cast<long long>(remote));
    return text;
}

} // namespace Util
