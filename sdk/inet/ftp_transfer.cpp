// One FTP transfer in active mode: fetching a remote file with RETR, storing a local one
// with STOR, each over a data connection of its own.
#include "inet/ftp_client.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "core/exceptions.h"
#include "core/wide_runtime.h"
#include "inet/internal/ftp_data_connection.h"
#include "inet/internal/replacing_file.h"
#include "inet/internal/wire_text.h"

namespace Util {

namespace {

    const CuLong kDataBufferSize = 16384;

    struct FileCloser {
        void operator()(FILE* file) const { std::fclose(file); }
    };

    // A read error is not the end of the file (a folder opens, then every read fails).
    void refuseReadError(FILE* file, const wchar_t* name)
    {
        if (std::ferror(file))
            throw BaseException(L"Error:Unable to read local file %ls", name);
    }

    [[noreturn]] void refuseTransfer(CuLong code, const wchar_t* verb, const wchar_t* remoteName)
    {
        throw BaseException(L"Error:%i %ls remote file %ls failed", static_cast<int>(code), verb, remoteName);
    }

} // namespace

void FtpClient::startTransfer(
    BufferedSocket& control, FtpDataConnection& data, const wchar_t* verb, const wchar_t* remoteName)
{
    if (CuHasLineEnd(remoteName))
        throw BaseException(L"Error:The remote file name holds a line end");
    CuLong code = data.Announce(*this, control);
    if (code != 200)
        throw BaseException(L"Error:%i Unable to set port", static_cast<int>(code));
    code = command(control, L"%ls %ls", verb, remoteName);
    if (code != 150)
        refuseTransfer(code, verb, remoteName);
}

Socket FtpClient::acceptTransfer(
    BufferedSocket& control, FtpDataConnection& data, const wchar_t* verb, const wchar_t* remoteName)
{
    std::optional<Socket> connection = data.Accept(control);
    if (connection)
        return *connection;
    // A server that hung up has no code to give.
    CuLong code
        = control.UnreadCount() == 0 && control.socket.PeerHasClosed() ? 0 : ReadResponseCode(control);
    if (code == 226 || code == 250)
        throw BaseException(L"Error:%i %ls remote file %ls completed without a data connection",
            static_cast<int>(code), verb, remoteName);
    refuseTransfer(code, verb, remoteName);
}

void FtpClient::Get(BufferedSocket& control, const wchar_t* localName, const wchar_t* remoteName)
{
    FtpDataConnection data(control);
    startTransfer(control, data, L"RETR", remoteName);
    std::unique_ptr<ReplacingFile> local;
    {
        Socket connection = acceptTransfer(control, data, L"RETR", remoteName);
        BufferedSocket in(connection, kDataBufferSize);
        local = std::make_unique<ReplacingFile>(localName);
        auto block = std::make_unique_for_overwrite<unsigned char[]>(DataMaxLen);
        for (CuLong got; (got = in.Read(block.get(), DataMaxLen)) > 0;)
            local->Write(block.get(), static_cast<std::size_t>(got));
        local->Close();
    }
    CuLong code = ReadResponseCode(control);
    if (code != 226)
        throw BaseException(
            L"Error:%i get local file %ls, remote file %ls", static_cast<int>(code), localName, remoteName);
    local->Replace();
}

void FtpClient::Put(BufferedSocket& control, const wchar_t* localName, const wchar_t* remoteName)
{
    if (CuHasLineEnd(remoteName))
        throw BaseException(L"Error:The remote file name holds a line end");
    // STOR empties the server's copy: the local file must be known readable before it.
    std::unique_ptr<FILE, FileCloser> local(wfopen(localName, L"rb"));
    if (local == nullptr)
        throw BaseException(L"Error:Unable to open local file %ls", localName);
    auto block = std::make_unique_for_overwrite<unsigned char[]>(DataMaxLen);
    std::size_t got = std::fread(block.get(), 1, DataMaxLen, local.get());
    refuseReadError(local.get(), localName);
    FtpDataConnection data(control);
    startTransfer(control, data, L"STOR", remoteName);
    Socket connection = acceptTransfer(control, data, L"STOR", remoteName);
    BufferedSocket out(connection, kDataBufferSize);
    for (; got != 0; got = std::fread(block.get(), 1, DataMaxLen, local.get())) {
        out.WriteBinary(block.get(), static_cast<CuLong>(got));
        out.Flush();
    }
    // A later read error leaves the server a cut copy: the caller must learn of it.
    refuseReadError(local.get(), localName);
}

} // namespace Util
