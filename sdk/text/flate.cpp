// Compression and expansion over zlib's deflate and inflate. Output sizes are worked out
// in 64 bits: an input near the largest length would wrap them.
#include "text/flate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "core/exceptions.h"

namespace {

// zlib compares only the major digit of the version its caller was built for.
const char* const kZlibVersion = "1.1.4";

const std::uint64_t kLargestLength = 0xFFFFFFFFu;

// Expansion windows are never smaller than this: a small stream that expands a million
// times would otherwise take a million tiny allocations.
const std::uint64_t kSmallestChunk = 64 * 1024;

// Ends the zlib stream on every way out of the call.
struct DeflateEnd {
    z_stream* stream;
    ~DeflateEnd() { deflateEnd(stream); }
};

struct InflateEnd {
    z_stream* stream;
    ~InflateEnd() { inflateEnd(stream); }
};

z_stream streamOver(const char* data, CuULong length)
{
    z_stream stream {};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = length;
    stream.zalloc = nullptr;
    stream.zfree = nullptr;
    stream.opaque = nullptr;
    return stream;
}

Util::SharedArray<char> copyOf(const char* bytes, std::uint64_t size)
{
    std::unique_ptr<char[]> array(new char[size]);
    if (size > 0)
        std::memcpy(array.get(), bytes, size);
    return Util::SharedArray<char>(std::move(array));
}

} // namespace

Util::SharedArray<char> CuFlateEncode(const char* data, CuULong* length)
{
    CuULong n = *length;
    z_stream stream = streamOver(data, n);
    if (deflateInit_(&stream, Z_DEFAULT_COMPRESSION, kZlibVersion, static_cast<int>(sizeof stream)) != Z_OK)
        throw Util::BaseException(L"deflateInit failed in Stream::FlateEncode");
    DeflateEnd end { &stream };

    // n * 1.004 + 11 holds most streams; zlib's own bound holds every one, so a full
    // buffer never fails valid input. A size the result's length cannot report is cut
    // to the largest length, and the data that does not fit then fails.
    std::uint64_t formula = static_cast<std::uint64_t>(std::fma(static_cast<double>(n), 1.004, 11.0));
    std::uint64_t size = std::min(std::max<std::uint64_t>(formula, deflateBound(&stream, n)), kLargestLength);
    std::unique_ptr<char[]> out(new char[size]);
    stream.next_out = reinterpret_cast<Bytef*>(out.get());
    stream.avail_out = static_cast<uInt>(size);
    int result;
    do
        result = deflate(&stream, Z_FINISH);
    while (result == Z_OK && stream.avail_out > 0);
    if (result != Z_STREAM_END)
        throw Util::BaseException(L"deflate failed (%d) in Stream::FlateEncode", result);

    std::uint64_t compressed = size - stream.avail_out;
    Util::SharedArray<char> compressedBytes = copyOf(out.get(), compressed);
    *length = static_cast<CuULong>(compressed);
    return compressedBytes;
}

Util::SharedArray<char> CuFlateDecode(const char* data, CuULong* length)
{
    z_stream stream = streamOver(data, *length);
    if (inflateInit_(&stream, kZlibVersion, static_cast<int>(sizeof stream)) != Z_OK)
        throw Util::BaseException(L"CuFlateDecode: inflateInit failed in Stream::FlateDecode");
    InflateEnd end { &stream };

    const std::uint64_t chunkSize = std::max<std::uint64_t>(*length, kSmallestChunk);
    std::vector<std::unique_ptr<char[]>> chunks;
    int result;
    do {
        chunks.emplace_back(new char[chunkSize]);
        stream.next_out = reinterpret_cast<Bytef*>(chunks.back().get());
        stream.avail_out = static_cast<uInt>(chunkSize);
        do
            result = inflate(&stream, Z_NO_FLUSH);
        while (result == Z_OK && stream.avail_out > 0);
        if (result != Z_OK && result != Z_STREAM_END)
            throw Util::BaseException(L"CuFlateDecode: inflate failed (%d) in Stream::FlateDecode", result);
        if (chunkSize * chunks.size() - stream.avail_out > kLargestLength)
            throw Util::BaseException(L"CuFlateDecode: output of more than %u bytes in Stream::FlateDecode",
                static_cast<unsigned>(kLargestLength));
    } while (result != Z_STREAM_END);

    const std::uint64_t expanded = chunkSize * chunks.size() - stream.avail_out;
    std::unique_ptr<char[]> array(new char[expanded]);
    for (std::size_t i = 0; i < chunks.size(); ++i)
        std::memcpy(array.get() + i * chunkSize, chunks[i].get(), std::min(chunkSize, expanded - i * chunkSize));
    *length = static_cast<CuULong>(expanded);
    return Util::SharedArray<char>(std::move(array));
}
