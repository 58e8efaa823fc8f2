// The byte buffer that the wide and the 8-bit buffered readers and writers share: one
// area over a stream it does not own, holding either read-ahead or pending output.
#pragma once

#include "io/stream.h"
#include "platform/long32.h"

namespace Util {

class StreamBufferBase {
public:
    StreamBufferBase(const StreamBufferBase&) = delete;
    StreamBufferBase& operator=(const StreamBufferBase&) = delete;

    CuLong GetStreamType() const { return stream->type; }
    virtual CuLong IsRandomAccess();
    // Writes the pending output and drops the read-ahead, even when nothing was pending.
    void Flush();
    virtual CuLong Seek(CuLong offset, CuLong origin);
    // The logical position: the stream's less the read-ahead not yet consumed.
    // Pending output is not counted.
    virtual CuLong Tell();

    // Raw bytes, the read-ahead first; what it cannot serve comes from one read of the
    // stream straight into the block.
    CuLong Read(void* block, CuLong n);
    // Raw bytes; a block larger than the buffer goes straight to the stream.
    void WriteBinary(const void* block, CuLong n);
    // Hands out the whole read-ahead (refilled when empty) as consumed; NULL, with the
    // count untouched, at the end of the stream. Valid until the next call on the buffer.
    unsigned char* GetNextBuffer(CuLong* count);
    // Hands out up to n (at least 1) of the next bytes where they lie, as consumed: a
    // pushed-back character first and alone, as one byte (on an Ascii stream the byte it
    // was read from), else the read-ahead, refilled when empty. NULL, with the count
    // untouched, at the end of the stream. Valid until the next call on the buffer.
    const unsigned char* GetNextBytes(CuLong n, CuLong& count);
    // The bytes GetNextBytes has at hand without reading the stream: a pushed-back
    // character, as one byte, and the read-ahead.
    CuLong UnreadCount() const;
    // Drops the read-ahead and the pushed-back character; pending output stays.
    void DropReadAhead();
    // The last character a read returned: 0 for a NUL, -1 for the end of the stream. A
    // line's reader tells by it what ended the text of a line.
    CuLong GetLastChar() const { return lastChar; }

    // Arrays of integers: LE little-endian, HE host order. Without a prefix, the byte
    // order follows the buffer's bigEndian setting: little-endian while it is 0.
    // The result counts the whole items received; a short read is not an error.
    CuLong ReadLEUInt16(unsigned short* items, CuLong n);
    CuLong ReadLEInt16(short* items, CuLong n);
    CuLong ReadHEUInt16(unsigned short* items, CuLong n);
    CuLong ReadHEInt16(short* items, CuLong n);
    CuLong ReadUInt16(unsigned short* items, CuLong n);
    CuLong ReadInt16(short* items, CuLong n);
    CuLong ReadLEUInt32(CuULong* items, CuLong n);
    CuLong ReadLEInt32(CuLong* items, CuLong n);
    CuLong ReadHEUInt32(CuULong* items, CuLong n);
    CuLong ReadHEInt32(CuLong* items, CuLong n);
    CuLong ReadUInt32(CuULong* items, CuLong n);
    CuLong ReadInt32(CuLong* items, CuLong n);

    // bigEndian is chosen by assigning it. The other fields show the buffer's state; the
    // layers above this one change that state only through the operations above.
    Stream* stream;
    CuLong size;
    unsigned char* buffer;
    unsigned char* readPos;
    unsigned char* readEnd;
    unsigned char* writePos;
    unsigned char* bufferEnd;
    CuLong lastChar;
    CuLong pushback;
    CuLong bigEndian;

protected:
    // size 0 means 16384. When pushbackIsByte, the pushed-back value is a byte of the
    // stream, and raw and integer reads deliver it first.
    StreamBufferBase(Stream& stream, CuLong size, bool pushbackIsByte);
    // Drops pending output: only the buffers bound to a file or socket flush at the end.
    ~StreamBufferBase();

    // The next byte (0 to 255), refilling when the read-ahead is empty; -1 at the end.
    CuLong readByte() { return readPos != readEnd ? *readPos++ : fill(); }
    // Flushes and refills the whole buffer; the bytes read, 0 at the end of the stream.
    CuLong refill();
    // The single-byte step of every character write.
    void writeByte(unsigned char byte);
    // Reverse the bytes of each item when the order named needs it on this host.
    bool reverseForLittleEndian() const;
    bool reverseForPlainOrder() const;

private:
    // Flushes, refills the whole buffer and returns its first byte, consumed; -1 when
    // the stream gave nothing.
    CuLong fill();
    // Serves a raw read from what the buffer holds: the pushed-back byte when it is
    // one, then the read-ahead. The bytes taken.
    CuLong takeBuffered(unsigned char* out, CuLong n);
    CuLong readSwapInt16(void* items, CuLong n, bool reverse);
    CuLong readSwapInt32(void* items, CuLong n, bool reverse);
    CuLong readItems(void* items, CuLong n, CuLong itemSize, bool reverse);

    const bool pushbackIsByte;
};

} // namespace Util
