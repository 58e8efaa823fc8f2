// The active-mode FTP client: the single steps of a session on a control connection that
// the caller holds, and whole sessions that store a file or fetch a newer remote copy.
#pragma once

#include <ctime>
#include <string>

#include "net/buffered_socket.h"
#include "platform/long32.h"

namespace Util {

class FtpDataConnection;

// Every connection carries one byte per character and every command ends in CR LF, as
// servers require (some answer nothing to a command ended by LF alone).
// Failures throw BaseException (SocketException from the connections themselves); no
// error text ever holds a password. A command argument holding CR or LF (by the low
// byte that goes on the wire) is refused before anything is sent.
class FtpClient {
public:
    // A formatted command keeps at most CmdMaxLen - 1 characters, a reply line at most
    // ErrMaxLen - 1 (the rest of a longer one is skipped); DataMaxLen bytes move per step
    // between a file and a data connection, a tuning figure that no peer sees.
    static const CuLong CmdMaxLen = 2048;
    static const CuLong DataMaxLen = 65536;
    static const CuLong ErrMaxLen = 4096;

    FtpClient();
    virtual ~FtpClient();

    // The password of the anonymous login, in e-mail form; set it before a session.
    void SetAnonymousPassword(const wchar_t* password);
    const wchar_t* GetAnonymousPassword() const;

    // One command line, flushed. A command longer than CmdMaxLen - 1 is refused.
    void WriteCommand(BufferedSocket& control, const wchar_t* command);
    // One reply, single-line or multi-line: its code, three decimal digits.
    CuLong ReadResponseCode(BufferedSocket& control);
    // An empty or NULL user name logs in anonymously, whatever the password. A 230 to USER
    // is a completed login: PASS is then not sent.
    void User(BufferedSocket& control, const wchar_t* user, const wchar_t* password);
    // Fetches the remote file with RETR, the final reply included. The local name is
    // opened as "wb" opens it, links followed by the system and kept. A regular file is
    // replaced only once the server has confirmed the whole transfer, by a new file
    // renamed over it in its folder with the mode, access list and (where permitted)
    // owner and group it had when opened, and only while the name still holds that
    // file, else "Error:Unable to write local file %ls". The new file is a new inode:
    // another hard link to the old one keeps the old bytes. A device or a FIFO, and a
    // writable file in a folder the user may not write, are written in place instead,
    // as a plain "wb" open would.
    void Get(BufferedSocket& control, const wchar_t* localName, const wchar_t* remoteName);
    // Stores the local file with STOR; the server's final reply is left for the caller.
    // The local file is opened and its first piece read before PORT: a file that cannot
    // be read sends nothing, so the server's copy is left as it was.
    void Put(BufferedSocket& control, const wchar_t* localName, const wchar_t* remoteName);
    void Bye(BufferedSocket& control);
    // The remote file's time from the first line of its LIST, as local time; -1 when
    // any step fails. Never throws a BaseException. A name beginning with '-' is sent
    // as "./" + name, so that the server's ls does not read it as options.
    time_t ReadFileTime(BufferedSocket& control, const wchar_t* remoteName);

    // Whole sessions on a control connection of their own. A NULL or empty type is
    // binary ("TYPE I"); only the first four characters of another are sent.
    void PutTransaction(const wchar_t* host, CuLong port, const wchar_t* user, const wchar_t* password,
        const wchar_t* localName, const wchar_t* remoteName, const wchar_t* type);
    // Fetches unless the local copy's time (decimal text; NULL or empty when unknown) is
    // at least the remote one's. Returns the remote time as decimal text, -1 when unknown.
    std::wstring GetTransaction(const wchar_t* host, CuLong port, const wchar_t* user,
        const wchar_t* password, const wchar_t* localName, const wchar_t* remoteName,
        const wchar_t* localTime, const wchar_t* type);

private:
    // Writes the formatted command and reads the reply's code.
    CuLong command(BufferedSocket& control, const wchar_t* fmt, ...);
    void setType(BufferedSocket& control, const wchar_t* type);
    // PORT, then the transfer command with the remote name, which must be accepted (150).
    void startTransfer(
        BufferedSocket& control, FtpDataConnection& data, const wchar_t* verb, const wchar_t* remoteName);
    // The server's data connection; when the server answers on the control connection
    // or hangs up instead, the transfer command fails as if it had been refused.
    Socket acceptTransfer(
        BufferedSocket& control, FtpDataConnection& data, const wchar_t* verb, const wchar_t* remoteName);
    // Connects, checks the greeting and logs in.
    void openSession(BufferedSocket& control, const wchar_t* user, const wchar_t* password);

    std::wstring anonymousPassword;
};

} // namespace Util
