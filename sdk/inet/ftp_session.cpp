// Whole FTP sessions on a control connection of their own.
#include "inet/ftp_client.h"

#include "core/exceptions.h"
#include "inet/internal/wire_text.h"
#include "io/stream.h"

namespace Util {

namespace {

    const CuLong kControlBufferSize = 16384;

    // All arguments are checked before the connection is made, so a refused one sends nothing.
    void refuseLineEnds(const wchar_t* user, const wchar_t* password, const wchar_t* remoteName, const wchar_t* type)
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

} // namespace

void FtpClient::openSession(BufferedSocket& control, const wchar_t* user, const wchar_t* password)
{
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
    CuLong code = ReadResponseCode(control);
    if (code != 226)
        throw BaseException(
            L"Error:%i put local file %ls, remote file %ls", static_cast<int>(code), localName, remoteName);
    Bye(control);
}

} // namespace Util
