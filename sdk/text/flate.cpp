// Compression and expansion over zlib's deflate and inflate, straight into the block the
// result owns, which is trimmed to the size at the end. Sizes are worked out in 64 bits:
// an input near the largest length would wrap them.
#include "text/flate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <zlib.h>

#include "core/exceptions.h"

namespace {

// zlib compares only the major digit of the version its caller was built for.
const char* const kZlibVersion = "1.1.4";

const std::uint64_t kLargestLength = 0xFFFFFFFFu;

// The expansion starts with room for this much at least, and doubles: a small stream
// that expands a million times takes a few steps, not a million tiny ones.
const std::uint64_t kSmallestRoom = 64 * 1024;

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

// Large blocks are remapped by the allocator, not copied, as they grow and shrink.
void resize(Util::CuOwned<char>& block, std::uint64_t size)
{
    char* resized = static_cast<char*>(CuRealloc(block.get(), size));
    if (resized == nullptr && size > 0)
        throw std::bad_alloc();
    block.release();
    block.reset(resized);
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
    // buffer never fails valid input. Room the result's length could not report is
    // not given: such a stream fails.
    std::uint64_t formula = static_cast<std::uint64_t>(std::fma(static_cast<double>(n), 1.004, 11.0));
    std::uint64_t size = std::min(std::max<std::uint64_t>(formula, deflateBound(&stream, n)), kLargestLength);
    Util::CuOwned<char> out(static_cast<char*>(CuMalloc(size)));
    if (out == nullptr)
        throw std::bad_alloc();
    stream.next_out = reinterpret_cast<Bytef*>(out.get());
    stream.avail_out = static_cast<uInt>(size);
    int result;
    do
        result = deflate(&stream, Z_FINISH);
    while (result == Z_OK && stream.avail_out > 0);
    if (result != Z_STREAM_END)
        throw Util::BaseException(L"deflate failed (%d) in Stream::FlateEncode", result);

    std::uint64_t compressed = size - stream.avail_out;
    resize(out, compressed);
    *length = static_cast<CuULong>(compressed);
    return Util::SharedArray<char>(std::move(out));
}

Util::SharedArray<char> CuFlateDecode(const char* data, CuULong* length)
{
    z_stream stream = streamOver(data, *length);
    if (inflateInit_(&stream, kZlibVersion, static_cast<int>(sizeof stream)) != Z_OK)
        throw Util::BaseException(L"CuFlateDecode: inflateInit failed in Stream::FlateDecode");
    InflateEnd end { &stream };

    // The room never passes one byte beyond the largest length, so a window always fits
    // zlib's 32-bit count and a stream that expands further is caught.
    std::uint64_t room = std::max<std::uint64_t>(*length, kSmallestRoom);
    Util::CuOwned<char> out(static_cast<char*>(CuMalloc(room)));
    if (out == nullptr)
        throw std::bad_alloc();
    std::uint64_t expanded = 0;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(out.get() + expanded);
        stream.avail_out = static_cast<uInt>(room - expanded);
        int result;
        do
            result = inflate(&stream, Z_NO_FLUSH);
        while (result == Z_OK && stream.avail_out > 0);
        if (result != Z_OK && result != Z_STREAM_END)
            throw Util::BaseException(L"CuFlateDecode: inflate failed (%d) in Stream::FlateDecode", result);
        expanded = room - stream.avail_out;
        if (expanded > kLargestLength)
            throw Util::BaseException(L"CuFlateDecode: output of more than %u bytes in Stream::FlateDecode",
                static_cast<unsigned>(kLargestLength));
        if (result == Z_STREAM_END)
            break;
        room = std::min(2 * room, kLargestLength + 1);
        resize(out, room);
    }
    resize(out, expanded);
    *length = static_cast<CuULong>(expanded);
    return Util::SharedArray<char>(std::move(out));
}
