// The single steps of an FTP session: commands, replies, login, the transfer type, QUIT.
#include "inet/ftp_client.h"

#include <cwchar>

#include "core/exceptions.h"
#include "core/formatted_output.h"
#include "inet/internal/wire_text.h"

namespace Util {

namespace {

    const wchar_t* const kDefaultAnonymousPassword = L"anonymous@localhost";

    bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

    // Three decimal digits begin a reply; 0 when they do not.
    CuLong replyCode(const wchar_t* line)
    {
        if (!isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2]))
            return 0;
        return (line[0] - L'0') * 100 + (line[1] - L'0') * 10 + (line[2] - L'0');
    }

    // Reads one reply line into line, which holds ErrMaxLen characters; the tail of a
    // longer line is read and dropped, as it would otherwise be taken for the next reply.
    // 1 when a line end ended the line.
    CuLong readReplyLine(BufferedSocket& control, wchar_t* line)
    {
        const CuLong kTailPiece = 1024;
        CuLong ended = control.ReadLine(line, FtpClient::ErrMaxLen, nullptr);
        bool filled = ended == 0 && std::wcslen(line) == static_cast<std::size_t>(FtpClient::ErrMaxLen - 1);
        while (filled) {
            wchar_t tail[kTailPiece];
            ended = control.ReadLine(tail, kTailPiece, nullptr);
            filled = ended == 0 && std::wcslen(tail) == static_cast<std::size_t>(kTailPiece - 1);
        }
        return ended;
    }

    void refuseLineEnd(const wchar_t* text, const wchar_t* what)
    {
        if (CuHasLineEnd(text))
            throw BaseException(L"Error:The %ls holds a line end", what);
    }

} // namespace

FtpClient::FtpClient()
    : anonymousPassword(kDefaultAnonymousPassword)
{
}

FtpClient::~FtpClient() = default;

void FtpClient::SetAnonymousPassword(const wchar_t* password)
{
    anonymousPassword = password == nullptr ? L"" : password;
}

const wchar_t* FtpClient::GetAnonymousPassword() const { return anonymousPassword.c_str(); }

// The text is not shown in the failures: it may be the password.
void FtpClient::WriteCommand(BufferedSocket& control, const wchar_t* command)
{
    if (command == nullptr)
        command = L"";
    if (CuHasLineEnd(command))
        throw BaseException(L"Error:An FTP command may not hold a line end");
    // A command cut to the buffer would name another file than the caller's.
    if (std::wcslen(command) > static_cast<std::size_t>(CmdMaxLen - 1))
        throw BaseException(L"Error:FTP command longer than %d characters", static_cast<int>(CmdMaxLen - 1));
    control.WriteLine(command, L"\r\n");
    control.Flush();
}

CuLong FtpClient::ReadResponseCode(BufferedSocket& control)
{
    wchar_t line[ErrMaxLen] = {};
    readReplyLine(control, line);
    CuLong code = replyCode(line);
    if (code != 0 && line[3] == L' ')
        return code;
    if (code != 0 && line[3] == L'-') {
        wchar_t last[5] = { line[0], line[1], line[2], L' ', 0 };
        for (;;) {
            CuLong ended = readReplyLine(control, line);
            if (std::wcsncmp(line, last, 4) == 0)
                return code;
            if (ended == 0)
                throw BaseException(L"Error:%i FTP reply ended before its last line", static_cast<int>(code));
        }
    }
    // Whatever the server sent after a reply we cannot read belongs to nothing we know.
    control.DropReadAhead();
    throw BaseException(L"Error:%i Unknown FTP response", static_cast<int>(code));
}

CuLong FtpClient::command(BufferedSocket& control, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::wstring text;
    VPrintf(text, fmt, args);
    va_end(args);
    WriteCommand(control, text.c_str());
    return ReadResponseCode(control);
}

void FtpClient::User(BufferedSocket& control, const wchar_t* user, const wchar_t* password)
{
    bool anonymous = user == nullptr || *user == 0;
    if (anonymous) {
        user = L"anonymous";
        password = anonymousPassword.c_str();
    } else if (password == nullptr || *password == 0) {
        throw BaseException(L"A password is required when a user name is supplied");
    }
    refuseLineEnd(user, L"user name");
    refuseLineEnd(password, L"password");
    std::wstring userCommand = std::wstring(L"USER ") + user;
    CuLong code = command(control, L"%ls", userCommand.c_str());
    // The server may complete the login at USER (an anonymous login without a password).
    if (code == 230)
        return;
    if (code != 331)
        throw BaseException(L"Error:%i command %ls failed", static_cast<int>(code), userCommand.c_str());
    code = command(control, L"PASS %ls", password);
    if (code != 230)
        throw BaseException(L"Error:%i Login failed, %ls", static_cast<int>(code), user);
}

void FtpClient::setType(BufferedSocket& control, const wchar_t* type)
{
    CuLong code;
    if (type == nullptr || *type == 0) {
        code = command(control, L"TYPE I");
    } else {
        refuseLineEnd(type, L"transfer type");
        code = command(control, L"TYPE %.4ls", type);
    }
    if (code != 200)
        throw BaseException(L"Error:%i Unable to set TYPE to binary", static_cast<int>(code));
}

void FtpClient::Bye(BufferedSocket& control)
{
    CuLong code = command(control, L"QUIT");
    if (code != 221 && code != 220)
        throw BaseException(L"Error:%i QUIT command failed", static_cast<int>(code));
}

} // namespace Util
