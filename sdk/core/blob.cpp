// The growable byte buffer: capacities are the block size doubled as often as needed.
#include "core/blob.h"

#include <cstring>
#include <functional>

#include "core/exceptions.h"
#include "core/memory.h"

namespace Util {

namespace {

    const CuULong kLargestLength = 0xFFFFFFFFu;

} // namespace

Blob::Blob(CuULong blockSize)
    : blockSize(blockSize)
    , data(nullptr)
    , capacity(0)
    , length(0)
{
}

Blob::~Blob() { CuFree(data); }

Blob::Blob(Blob& other)
    : blockSize(other.blockSize)
    , data(other.data)
    , capacity(other.capacity)
    , length(other.length)
{
    other.clear();
}

Blob& Blob::operator=(Blob& other)
{
    if (&other == this)
        return *this;
    CuFree(data);
    blockSize = other.blockSize;
    data = other.data;
    capacity = other.capacity;
    length = other.length;
    other.clear();
    return *this;
}

void* Blob::Release()
{
    void* bytes = data;
    clear();
    return bytes;
}

void Blob::Free()
{
    CuFree(data);
    clear();
}

void* Blob::GetPointer() const { return data; }

CuULong Blob::GetLength() const { return length; }

void Blob::SetLength(CuULong n)
{
    if (n <= capacity) {
        length = n;
        return;
    }
    // A block size of 0 never grows, and doubling past the largest length would wrap.
    CuULong c = blockSize;
    while (c < n) {
        if (c == 0 || c > kLargestLength / 2)
            throw BaseException(L"Blob::SetLength cannot reach %u bytes by doubling a block size of %u",
                static_cast<unsigned>(n), static_cast<unsigned>(blockSize));
        c *= 2;
    }
    // The texts print with %u: a capacity past 2 GiB is no negative number.
    if (capacity == 0) {
        CuFree(data); // an empty block adopted by SetBuffer
        data = CuMalloc(c);
        if (data == nullptr)
            throw BaseException(L"Blob::SetLength could not allocate %u bytes", static_cast<unsigned>(c));
    } else {
        void* grown = CuRealloc(data, c);
        if (grown == nullptr)
            throw BaseException(L"Blob::SetLength could not reallocate %u bytes", static_cast<unsigned>(c));
        data = grown;
    }
    capacity = c;
    length = n;
}

void Blob::Write(const void* src, CuULong offset, CuULong n)
{
    if (n > kLargestLength - offset)
        throw BaseException(L"Blob::Write of %u bytes at offset %u passes the largest length",
            static_cast<unsigned>(n), static_cast<unsigned>(offset));
    // The source may lie in the blob itself: growing moves the bytes, so it is found again
    // by its offset, and the copy may overlap its target.
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    const unsigned char* from = static_cast<const unsigned char*>(src);
    bool inside = length > 0 && std::less_equal<>()(bytes, from) && std::less<>()(from, bytes + length);
    std::size_t sourceOffset = inside ? static_cast<std::size_t>(from - bytes) : 0;
    if (offset + n > length)
        SetLength(offset + n);
    if (n > 0)
        std::memmove(static_cast<unsigned char*>(data) + offset,
            inside ? static_cast<const unsigned char*>(data) + sourceOffset : from, n);
}

CuULong Blob::Read(void* dst, CuULong offset, CuULong n) const
{
    if (offset >= length)
        return 0;
    CuULong count = n < length - offset ? n : length - offset;
    std::memcpy(dst, static_cast<const unsigned char*>(data) + offset, count);
    return count;
}

void Blob::SetBuffer(void* p, CuULong n)
{
    if (p != data)
        CuFree(data);
    data = p;
    capacity = n;
    length = n;
}

void Blob::clear()
{
    data = nullptr;
    capacity = 0;
    length = 0;
}

} // namespace Util
