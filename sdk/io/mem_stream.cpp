// A growable block of memory as a stream.
#include "io/mem_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/exceptions.h"

namespace Util {

namespace {

    // The first block of every stream created empty in a writable mode.
    const CuLong kInitialCapacity = 65536;
    // Doubling a block this large would not fit a signed 32-bit length.
    const CuLong kLargestDoubled = CuLong(1) << 30;
    const wchar_t* const kTooLarge = L"MemStream: Stream too large.";

    // Throws instead of returning NULL, so no caller's memcpy ever meets a missing block.
    unsigned char* allocateBlock(CuLong bytes)
    {
        unsigned char* block = new (std::nothrow) unsigned char[bytes];
        if (block == nullptr)
            throw BaseException(L"MemStream: No memory for %d bytes.", static_cast<int>(bytes));
        return block;
    }

    // capacity, size and pos are signed 32-bit, so larger sizes throw; a size of 0 accepts a NULL
    // block, any other size needs one.
    CuLong checkedSize(CuULong size, const void* bytes)
    {
        if (size > static_cast<CuULong>(INT32_MAX))
            throw BaseException(kTooLarge);
        if (size > 0 && bytes == nullptr)
            throw BaseException(L"MemStream: No block for %u bytes.", static_cast<unsigned>(size));
        return static_cast<CuLong>(size);
    }

    // Only the four modes 0 to 3 pass; 4 or -1 throws.
    CuLong checkedMode(CuLong mode)
    {
        if (mode < MemStream::ModeRead || mode > MemStream::ModeAppend)
            throw BaseException(L"MemStream: Illegal mode %d.", static_cast<int>(mode));
        return mode;
    }

} // namespace

// The block is taken as full: capacity and size both equal the size given. checkedSize reads
// block.get() before the body releases it, so when a check throws, the unique_ptr still owns the
// block and frees it.
MemStream::Data::Data(std::unique_ptr<unsigned char[]> block, CuULong size, CuLong mode)
    : buffer(nullptr)
    , capacity(checkedSize(size, block.get()))
    , size(capacity)
    , pos(0)
    , mode(checkedMode(mode))
{
    buffer = block.release();
    if (mode == ModeAppend)
        pos = this->size;
}

MemStream::Data::Data(const unsigned char* bytes, CuULong size, CuLong mode)
    : buffer(nullptr)
    , capacity(checkedSize(size, bytes))
    , size(capacity)
    , pos(0)
    , mode(checkedMode(mode))
{
    // With size 0 no block is allocated and buffer stays NULL; a first write then grows it through
    // Expand from capacity 0.
    if (capacity > 0) {
        buffer = allocateBlock(capacity);
        std::memcpy(buffer, bytes, capacity);
    }
    if (mode == ModeAppend)
        pos = this->size;
}

MemStream::Data::Data(CuLong mode)
    : buffer(nullptr)
    , capacity(0)
    , size(0)
    , pos(0)
    , mode(checkedMode(mode))
{
    // ModeRead starts with no block and size 0, so every read returns 0.
    if (mode != ModeRead) {
        buffer = allocateBlock(kInitialCapacity);
        capacity = kInitialCapacity;
    }
}

MemStream::Data::~Data() { delete[] buffer; }

// Example: capacity 65536 and need 70000 grow to 131072; capacity 0 and need 10 grow to exactly
// 10. Only the size bytes in use are copied into the new block.
void MemStream::Data::Expand(CuLong need)
{
    if (capacity >= need)
        return;
    if (capacity >= kLargestDoubled)
        throw BaseException(kTooLarge);
    CuLong grown = std::max(need, 2 * capacity);
    unsigned char* block = allocateBlock(grown);
    if (size > 0)
        std::memcpy(block, buffer, size);
    delete[] buffer;
    buffer = block;
    capacity = grown;
}

CuLong MemStream::Data::Write(const void* block, CuLong n)
{
    if (mode == ModeRead)
        throw BaseException(L"MemStream: Write attempted on read-only stream.");
    if (n <= 0)
        return 0;
    // Append ignores any seek: each write lands at the current end.
    if (mode == ModeAppend)
        pos = size;
    // Checked in 64 bits before pos + n is formed, so the 32-bit sum cannot wrap.
    if (static_cast<std::int64_t>(pos) + n > INT32_MAX)
        throw BaseException(L"MemStream: Buffer overflow.");
    Expand(pos + n);
    std::memcpy(buffer + pos, block, n);
    pos += n;
    // A write inside the data leaves size alone; one reaching past it moves the end.
    size = std::max(size, pos);
    return n;
}

CuLong MemStream::Data::Read(void* block, CuLong n)
{
    if (mode == ModeWrite)
        throw BaseException(L"MemStream: Read attempted on non-readable stream.");
    // At the end size - pos is 0, so the read returns 0; a zero or negative n also returns 0.
    CuLong count = std::min(n, size - pos);
    if (count <= 0)
        return 0;
    std::memcpy(block, buffer + pos, count);
    pos += count;
    return count;
}

CuLong MemStream::Data::Seek(CuLong offset, CuLong origin)
{
    // Computed in 64 bits so that pos or size plus the offset cannot wrap before the checks below.
    std::int64_t target;
    switch (origin) {
    case 0:
        target = offset;
        break;
    case 1:
        target = static_cast<std::int64_t>(pos) + offset;
        break;
    case 2:
        target = static_cast<std::int64_t>(size) + offset;
        break;
    default:
        throw BaseException(L"MemStream: Illegal seek.");
    }
    if (target < 0)
        throw BaseException(L"MemStream:  Illegal seek.");
    if (target > INT32_MAX)
        throw BaseException(L"MemStream: Seek past end-of-file.");
    CuLong position = static_cast<CuLong>(target);
    // Only the writable modes grow the block to reach the target; ModeRead, whose capacity equals
    // its size, and ModeAppend can only seek within the capacity they already have.
    if (mode == ModeWrite || mode == ModeReadWrite)
        Expand(position);
    if (position > capacity)
        throw BaseException(L"MemStream: Seek past end-of-file.");
    // The gap becomes data: it must not show what the heap held before.
    if (position > size) {
        std::memset(buffer + size, 0, position - size);
        size = position;
    }
    pos = position;
    return pos;
}

// Capacity and size go to 0 with the buffer, so a later write expands from nothing to exactly what
// it needs.
std::unique_ptr<unsigned char[]> MemStream::Data::Release(CuLong* size)
{
    if (size != nullptr)
        *size = this->size;
    std::unique_ptr<unsigned char[]> block(buffer);
    buffer = nullptr;
    capacity = 0;
    this->size = 0;
    pos = 0;
    return block;
}

MemStream::MemStream(std::unique_ptr<unsigned char[]> block, CuULong size, CuLong mode, CuLong type)
    : Stream(type)
    , data(new Data(std::move(block), size, mode))
{
    // The constructors over a given block mark the stream as random access; the empty-stream
    // constructor does not set the flag here.
    randomAccess = 1;
}

MemStream::MemStream(const unsigned char* bytes, CuULong size, CuLong mode, CuLong type)
    : Stream(type)
    , data(new Data(bytes, size, mode))
{
    randomAccess = 1;
}

MemStream::MemStream(CuLong mode, CuLong type)
    : Stream(type == TypeDefault ? TypeUTF16BE : type)
    , data(new Data(mode))
{
}

// Whether this stream held the old block last is asked before Stream's assignment runs, and the
// old block is freed only after data points at the new one; when both streams share one block,
// nothing is freed.
MemStream& MemStream::operator=(const MemStream& other)
{
    Data* previous = data;
    bool wasLastHolder = isLastHolder();
    Stream::operator=(other);
    data = other.data;
    if (wasLastHolder && previous != data)
        delete previous;
    return *this;
}

MemStream::~MemStream()
{
    // Only the last holder frees the shared Data; every other copy leaves it in place.
    if (isLastHolder())
        delete data;
}

CuLong MemStream::Size() const { return data->size; }

CuLong MemStream::BlockWrite(const void* block, CuLong n) { return data->Write(block, n); }

CuLong MemStream::BlockRead(void* block, CuLong n) { return data->Read(block, n); }

CuLong MemStream::Seek(CuLong offset, CuLong origin) { return data->Seek(offset, origin); }

CuLong MemStream::Tell() { return data->Tell(); }

std::unique_ptr<unsigned char[]> MemStream::Release(CuLong* size) { return data->Release(size); }

} // namespace Util
