// Arbitrary bytes as one line of an FTP listing, one character per byte as the data
// connection reads it: every line gives a time or -1, and never throws.
#include <cstddef>
#include <cstdint>
#include <string>

#include "inet/ftp_listing_time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::wstring line(data, data + size);
    // A fixed now, mid-year, so both years of a clock time are reached.
    CuFtpListingTime(line.c_str(), 1780000000);
    return 0;
}
