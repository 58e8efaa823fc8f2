// Arrays of 16-bit and 32-bit integers through the buffer, little-endian, in host order
// or in the order the buffer's bigEndian field chooses.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "core/exceptions.h"
#include "io/stream_buffer.h"

namespace Util {

namespace {

    // Example: itemSize 2 turns the bytes 01 02 03 04 into 02 01 04 03.
    void reverseEachItem(unsigned char* bytes, CuLong items, CuLong itemSize)
    {
        for (CuLong i = 0; i < items; ++i, bytes += itemSize)
            std::reverse(bytes, bytes + itemSize);
    }

    // Lengths reach the stream as 32-bit values.
    CuLong byteLength(CuLong items, CuLong itemSize)
    {
        // Multiplying in 64 bits catches an overflow instead of wrapping: 600000000 items of 4
        // bytes give 2400000000, above INT32_MAX, and throw.
        std::int64_t bytes = static_cast<std::int64_t>(items) * itemSize;
        if (bytes > INT32_MAX)
            throw BaseException(L"StreamBuffer: %d items of %d bytes exceed a 32-bit length.",
                static_cast<int>(items), static_cast<int>(itemSize));
        return static_cast<CuLong>(bytes);
    }

} // namespace

// Unlike Read, this keeps reading until the stream gives nothing. Example: n 3 of 4 bytes with 10
// bytes received gives 2; the 2 bytes of the third item stay in items, not reversed and not
// counted.
CuLong StreamBufferBase::readItems(void* items, CuLong n, CuLong itemSize, bool reverse)
{
    if (n <= 0)
        return 0;
    CuLong wanted = byteLength(n, itemSize);
    unsigned char* out = static_cast<unsigned char*>(items);
    CuLong got = takeBuffered(out, wanted);
    if (got < wanted) {
        // takeBuffered has used up the read-ahead, so this only writes any pending output before
        // the stream is read directly.
        Flush();
        // A socket can deliver an item in pieces: one short read is not the end.
        while (got < wanted) {
            CuLong more = stream->BlockRead(out + got, wanted - got);
            if (more <= 0)
                break;
            got += more;
        }
    }
    // Integer division drops a partial trailing item, so only whole items are counted and
    // reversed.
    CuLong whole = got / itemSize;
    if (reverse)
        reverseEachItem(out, whole, itemSize);
    return whole;
}

CuLong StreamBufferBase::readSwapInt16(void* items, CuLong n, bool reverse)
{
    return readItems(items, n, 2, reverse);
}

CuLong StreamBufferBase::readSwapInt32(void* items, CuLong n, bool reverse)
{
    return readItems(items, n, 4, reverse);
}

// On a little-endian host this reads the bytes as they are; on a big-endian host each item is
// reversed.
CuLong StreamBufferBase::ReadLEUInt16(unsigned short* items, CuLong n)
{
    return readSwapInt16(items, n, reverseForLittleEndian());
}

CuLong StreamBufferBase::ReadLEInt16(short* items, CuLong n)
{
    return readSwapInt16(items, n, reverseForLittleEndian());
}

// Host order never reverses: the bytes land in items as the stream holds them.
CuLong StreamBufferBase::ReadHEUInt16(unsigned short* items, CuLong n)
{
    return readSwapInt16(items, n, false);
}

CuLong StreamBufferBase::ReadHEInt16(short* items, CuLong n) { return readSwapInt16(items, n, false); }

CuLong StreamBufferBase::ReadUInt16(unsigned short* items, CuLong n)
{
    return readSwapInt16(items, n, reverseForPlainOrder());
}

CuLong StreamBufferBase::ReadInt16(short* items, CuLong n)
{
    return readSwapInt16(items, n, reverseForPlainOrder());
}

CuLong StreamBufferBase::ReadLEUInt32(CuULong* items, CuLong n)
{
    return readSwapInt32(items, n, reverseForLittleEndian());
}

CuLong StreamBufferBase::ReadLEInt32(CuLong* items, CuLong n)
{
    return readSwapInt32(items, n, reverseForLittleEndian());
}

CuLong StreamBufferBase::ReadHEUInt32(CuULong* items, CuLong n) { return readSwapInt32(items, n, false); }

CuLong StreamBufferBase::ReadHEInt32(CuLong* items, CuLong n) { return readSwapInt32(items, n, false); }

CuLong StreamBufferBase::ReadUInt32(CuULong* items, CuLong n)
{
    return readSwapInt32(items, n, reverseForPlainOrder());
}

CuLong StreamBufferBase::ReadInt32(CuLong* items, CuLong n)
{
    return readSwapInt32(items, n, reverseForPlainOrder());
}

// A zero or negative n comes back unchanged, with nothing written. The caller's array is never
// reordered: when reversing is needed, a copy is reversed and written, and it is freed on return.
CuLong StreamBuffer::writeItems(const void* items, CuLong n, CuLong itemSize, bool reverse)
{
    if (n <= 0)
        return n;
    CuLong length = byteLength(n, itemSize);
    if (!reverse) {
        WriteBinary(items, length);
        return n;
    }
    // The nothrow allocation lets a failed allocation become a BaseException naming the length.
    std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[length]);
    if (!copy)
        throw BaseException(L"StreamBuffer: No memory to reorder %d bytes.", static_cast<int>(length));
    std::memcpy(copy.get(), items, length);
    reverseEachItem(copy.get(), n, itemSize);
    WriteBinary(copy.get(), length);
    return n;
}

CuLong StreamBuffer::writeSwapInt16(const void* items, CuLong n, bool reverse)
{
    return writeItems(items, n, 2, reverse);
}

CuLong StreamBuffer::writeSwapInt32(const void* items, CuLong n, bool reverse)
{
    return writeItems(items, n, 4, reverse);
}

CuLong StreamBuffer::WriteLEUInt16(const unsigned short* items, CuLong n)
{
    return writeSwapInt16(items, n, reverseForLittleEndian());
}

CuLong StreamBuffer::WriteLEInt16(const short* items, CuLong n)
{
    return writeSwapInt16(items, n, reverseForLittleEndian());
}

CuLong StreamBuffer::WriteHEUInt16(const unsigned short* items, CuLong n)
{
    return writeSwapInt16(items, n, false);
}

CuLong StreamBuffer::WriteHEInt16(const short* items, CuLong n) { return writeSwapInt16(items, n, false); }

// The order follows bigEndian as it is at the time of the call, so changing it between calls
// changes how later items are written.
CuLong StreamBuffer::WriteUInt16(const unsigned short* items, CuLong n)
{
    return writeSwapInt16(items, n, reverseForPlainOrder());
}

CuLong StreamBuffer::WriteInt16(const short* items, CuLong n)
{
    return writeSwapInt16(items, n, reverseForPlainOrder());
}

CuLong StreamBuffer::WriteLEUInt32(const CuULong* items, CuLong n)
{
    return writeSwapInt32(items, n, reverseForLittleEndian());
}

CuLong StreamBuffer::WriteLEInt32(const CuLong* items, CuLong n)
{
    return writeSwapInt32(items, n, reverseForLittleEndian());
}

CuLong StreamBuffer::WriteHEUInt32(const CuULong* items, CuLong n) { return writeSwapInt32(items, n, false); }

CuLong StreamBuffer::WriteHEInt32(const CuLong* items, CuLong n) { return writeSwapInt32(items, n, false); }

CuLong StreamBuffer::WriteUInt32(const CuULong* items, CuLong n)
{
    return writeSwapInt32(items, n, reverseForPlainOrder());
}

CuLong StreamBuffer::WriteInt32(const CuLong* items, CuLong n)
{
    return writeSwapInt32(items, n, reverseForPlainOrder());
}

} // namespace Util
