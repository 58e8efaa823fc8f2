// A growable byte buffer whose capacity doubles from a block size, and whose copies
// move the bytes instead of sharing them.
#pragma once

#include "platform/long32.h"

namespace Util {

// Throws BaseException when it cannot grow; the buffer is then as it was.
class Blob {
public:
    explicit Blob(CuULong blockSize);
    ~Blob();
    // Both MOVE: the target takes the other's block size, bytes and length, and the other
    // is left empty with its block size. Assigning a blob to itself changes nothing.
    Blob(Blob& other);
    Blob& operator=(Blob& other);

    // The bytes go to the caller (release with CuFree); the buffer is left empty.
    void* Release();
    void Free();
    void* GetPointer() const;
    CuULong GetLength() const;
    // Never shrinks the capacity. New bytes are not initialised.
    void SetLength(CuULong n);
    // Grows the length to offset + n when that is larger. The source may be bytes of the
    // blob itself, overlapping the target or not.
    void Write(const void* src, CuULong offset, CuULong n);
    // Copies what there is of the n bytes at offset; returns that count.
    CuULong Read(void* dst, CuULong offset, CuULong n) const;
    // Adopts p, a CuMalloc block of n bytes, as the whole buffer.
    void SetBuffer(void* p, CuULong n);

private:
    void clear();

    CuULong blockSize;
    void* data;
    CuULong capacity;
    CuULong length;
};

} // namespace Util
