// The byte buffer shared by the wide and the 8-bit buffered readers and writers.
#include "io/stream_buffer_base.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "core/exceptions.h"
#include "core/memory.h"

namespace Util {

namespace {

    const CuLong kDefaultBufferSize = 16384;
    // Both reverse tests below start from this: a little-endian read needs reversing only on a
    // big-endian host, and a plain-order read only when bigEndian disagrees with the host.
    const bool kHostIsBigEndian = std::endian::native == std::endian::big;

    // Each byte value at its own place: a pushed-back character lies in no buffer, so
    // GetNextBytes hands it out from here, with nothing to copy and nothing to keep.
    constexpr std::array<unsigned char, 256> kByteValues = [] {
        std::array<unsigned char, 256> values {};
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<unsigned char>(i);
        return values;
    }();

} // namespace

// The negative-size check uses the parameter after the member is set, so a negative size throws
// before any allocation; all four pointers start at the buffer's start, so it holds neither
// read-ahead nor pending output.
StreamBufferBase::StreamBufferBase(Stream& stream, CuLong size, bool pushbackIsByte)
    : stream(&stream)
    , size(size == 0 ? kDefaultBufferSize : size)
    , buffer(nullptr)
    , readPos(nullptr)
    , readEnd(nullptr)
    , writePos(nullptr)
    , bufferEnd(nullptr)
    , lastChar(-1)
    , pushback(-1)
    , bigEndian(0)
    , pushbackIsByte(pushbackIsByte)
{
    if (size < 0)
        throw BaseException(L"StreamBuffer: Illegal buffer size %d.", static_cast<int>(size));
    buffer = static_cast<unsigned char*>(CuMalloc(this->size));
    if (buffer == nullptr)
        throw BaseException(
            L"StreamBuffer: No memory for a buffer of %d bytes.", static_cast<int>(this->size));
    readPos = readEnd = writePos = buffer;
    bufferEnd = buffer + this->size;
}

StreamBufferBase::~StreamBufferBase() { CuFree(buffer); }

CuLong StreamBufferBase::IsRandomAccess() { return stream->randomAccess; }

void StreamBufferBase::Flush()
{
    // The one area holds either output or read-ahead, so a write of pending bytes always ends with
    // the read-ahead dropped, and the next read refills from the stream's new position.
    if (writePos != buffer) {
        try {
            stream->BlockWrite(buffer, static_cast<CuLong>(writePos - buffer));
        } catch (...) {
            // The pending output is lost, but the buffer stays usable.
            writePos = buffer;
            readPos = readEnd;
            throw;
        }
        writePos = buffer;
    }
    readPos = readEnd;
}

// Flushing first puts pending output at the old position, and the pushed-back character belongs to
// the old position, so both are settled before the stream moves.
CuLong StreamBufferBase::Seek(CuLong offset, CuLong origin)
{
    Flush();
    pushback = -1;
    return stream->Seek(offset, origin);
}

// Example: the stream at 100 after a refill of 40 bytes of which 15 were consumed gives 100 - 25 =
// 75; a negative stream position passes through unchanged.
CuLong StreamBufferBase::Tell()
{
    CuLong position = stream->Tell();
    if (position < 0)
        return position;
    return position - static_cast<CuLong>(readEnd - readPos);
}

// Only one BlockRead is made for the rest, so a short count can come before the end of a stream; a
// zero or negative result adds nothing.
CuLong StreamBufferBase::Read(void* block, CuLong n)
{
    if (n <= 0)
        return 0;
    unsigned char* out = static_cast<unsigned char*>(block);
    CuLong got = takeBuffered(out, n);
    if (got < n) {
        Flush();
        CuLong more = stream->BlockRead(out + got, n - got);
        if (more > 0)
            got += more;
    }
    return got;
}

// Example: a pushed-back byte 'A', 3 bytes of read-ahead and n 10 give 'A' and the 3 bytes, 4 in
// all; a pushed-back value that is not a byte stays where it is.
CuLong StreamBufferBase::takeBuffered(unsigned char* out, CuLong n)
{
    CuLong got = 0;
    if (pushbackIsByte && pushback != -1) {
        out[got++] = static_cast<unsigned char>(pushback);
        pushback = -1;
    }
    CuLong ahead = std::min(n - got, static_cast<CuLong>(readEnd - readPos));
    std::memcpy(out + got, readPos, ahead);
    readPos += ahead;
    return got + ahead;
}

// Any write makes the read-ahead and the pushed-back character stale. Example with size 16384: n
// 20000 flushes and goes straight to the stream; n 100 with 50 bytes free flushes, then copies.
void StreamBufferBase::WriteBinary(const void* block, CuLong n)
{
    readPos = readEnd;
    pushback = -1;
    if (n <= 0)
        return;
    if (n > size) {
        Flush();
        stream->BlockWrite(block, n);
        return;
    }
    if (bufferEnd - writePos < n)
        Flush();
    std::memcpy(writePos, block, n);
    writePos += n;
}

unsigned char* StreamBufferBase::GetNextBuffer(CuLong* count)
{
    if (readPos == readEnd && refill() == 0)
        return nullptr;
    unsigned char* bytes = readPos;
    if (count != nullptr)
        *count = static_cast<CuLong>(readEnd - readPos);
    readPos = readEnd;
    return bytes;
}

// n must be at least 1 for the read-ahead branch to hand out a byte; kByteValues gives the
// pushed-back byte an address that outlives this call.
const unsigned char* StreamBufferBase::GetNextBytes(CuLong n, CuLong& count)
{
    if (pushback != -1) {
        const unsigned char* byte = &kByteValues[static_cast<unsigned char>(pushback)];
        pushback = -1;
        count = 1;
        return byte;
    }
    if (readPos == readEnd && refill() == 0)
        return nullptr;
    const unsigned char* bytes = readPos;
    count = std::min(n, static_cast<CuLong>(readEnd - readPos));
    readPos += count;
    return bytes;
}

CuLong StreamBufferBase::UnreadCount() const
{
    return (pushback != -1 ? 1 : 0) + static_cast<CuLong>(readEnd - readPos);
}

void StreamBufferBase::DropReadAhead()
{
    readPos = readEnd;
    pushback = -1;
}

void StreamBufferBase::writeByte(unsigned char byte)
{
    readPos = readEnd;
    pushback = -1;
    if (writePos == bufferEnd)
        Flush();
    *writePos++ = byte;
}

// A negative BlockRead result counts as zero, so readEnd never lies before buffer and an error
// reads as the end of the stream.
CuLong StreamBufferBase::refill()
{
    Flush();
    CuLong got = stream->BlockRead(buffer, size);
    readPos = buffer;
    readEnd = buffer + std::max<CuLong>(got, 0);
    return static_cast<CuLong>(readEnd - readPos);
}

CuLong StreamBufferBase::fill()
{
    if (refill() == 0)
        return -1;
    return *readPos++;
}

bool StreamBufferBase::reverseForLittleEndian() const { return kHostIsBigEndian; }

// Example: bigEndian 1 on a little-endian host gives true, so each item is reversed; bigEndian 0
// there gives false.
bool StreamBufferBase::reverseForPlainOrder() const { return (bigEndian != 0) != kHostIsBigEndian; }

} // namespace Util
