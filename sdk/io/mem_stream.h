// A stream over a block of memory that grows as it is written; its copies share the
// block, and the block can be taken out at the end.
#pragma once

#include <memory>

#include "io/stream.h"
#include "platform/long32.h"

namespace Util {

class MemStream : public Stream {
public:
    enum Mode : CuLong {
        ModeRead = 0, // reads only
        ModeWrite = 1, // writes at the position; seeking grows the block
        ModeReadWrite = 2, // both; seeking grows the block
        ModeAppend = 3, // reads, and writes always at the end
    };

    // The block and its bookkeeping, shared by all copies of a stream.
    class Data {
    public:
        Data(std::unique_ptr<unsigned char[]> block, CuULong size, CuLong mode);
        Data(const unsigned char* bytes, CuULong size, CuLong mode);
        // Writable modes start with a block of 65536 bytes, ModeRead with none.
        explicit Data(CuLong mode);
        Data(const Data&) = delete;
        Data& operator=(const Data&) = delete;
        ~Data();

        CuLong Read(void* block, CuLong n);
        CuLong Write(const void* block, CuLong n);
        // Bytes between the old end and a position beyond it read as zero.
        CuLong Seek(CuLong offset, CuLong origin);
        CuLong Tell() const { return pos; }
        // Grows to at least need bytes, doubling, or straight to need when that is more.
        void Expand(CuLong need);
        // Hands the block over and leaves the record empty; the mode stays.
        std::unique_ptr<unsigned char[]> Release(CuLong* size);

        unsigned char* buffer;
        CuLong capacity;
        CuLong size;
        CuLong pos;
        CuLong mode;
    };

    // Adopts a block of size bytes (made with new[]); in ModeAppend the position starts
    // at its end. The stream type is kept as given, TypeDefault included.
    MemStream(std::unique_ptr<unsigned char[]> block, CuULong size, CuLong mode, CuLong type);
    // The same over a copy of the bytes, allocated to exactly their size.
    MemStream(const unsigned char* bytes, CuULong size, CuLong mode, CuLong type);
    // An empty stream; TypeDefault becomes TypeUTF16BE.
    MemStream(CuLong mode, CuLong type);
    MemStream(const MemStream& other) = default;
    // Shares the other's block; the last holder of the old one frees it.
    MemStream& operator=(const MemStream& other);
    ~MemStream() override;

    CuLong Size() const;
    CuLong BlockWrite(const void* block, CuLong n) override;
    CuLong BlockRead(void* block, CuLong n) override;
    CuLong Seek(CuLong offset, CuLong origin) override;
    CuLong Tell() override;
    // The block (new[]-allocated) and, when size is not NULL, the bytes it holds. The
    // stream is left empty; a later write starts a new block.
    std::unique_ptr<unsigned char[]> Release(CuLong* size);

private:
    Data* data;
};

} // namespace Util
