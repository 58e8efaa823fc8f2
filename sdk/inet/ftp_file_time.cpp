// The remote file time of an FTP session, from the first line of the file's LIST.
#include "inet/ftp_client.h"

#include "core/exceptions.h"
#include "inet/ftp_listing_time.h"
#include "inet/internal/ftp_data_connection.h"
#include "inet/internal/wire_text.h"

namespace Util {

namespace {

    const CuLong kDataBufferSize = 16384;

} // namespace

time_t FtpClient::ReadFileTime(BufferedSocket& control, const wchar_t* remoteName)
{
    // Refused before PORT, which would otherwise go out alone.
    if (CuHasLineEnd(remoteName))
        return -1;
    try {
        FtpDataConnection data(control);
        if (data.Announce(*this, control) != 200)
            return -1;
        const wchar_t* prefix = remoteName != nullptr && remoteName[0] == L'-' ? L"./" : L"";
        if (command(control, L"LIST %ls%ls", prefix, remoteName) != 150)
            return -1;
        wchar_t line[ErrMaxLen] = {};
        {
            Socket connection = acceptTransfer(control, data, L"LIST", remoteName);
            BufferedSocket in(connection, kDataBufferSize);
            in.ReadLine(line, ErrMaxLen, nullptr);
        }
        if (ReadResponseCode(control) != 226)
            return -1;
        return CuFtpListingTime(line, std::time(nullptr));
    } catch (const BaseException&) {
        return -1;
    }
}

} // namespace Util
