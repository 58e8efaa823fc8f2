// The abstract byte stream under every file, socket and memory block of the library,
// and the stream types that tell the buffered reader and writer how text is encoded.
#pragma once

#include "io/reference_count.h"
#include "platform/long32.h"

namespace Util {

// How one character is carried: BOM-bearing types get their mark from the file layer,
// never from the buffered reader and writer.
enum StreamType : CuLong {
    TypeDefault = 0, // none given: a stream that keeps it cannot carry characters
    TypeDetect = 1, // a request to take the type from a file's byte-order mark
    TypeBinary = 2, // 16-bit units in host order
    TypeAscii = 3, // one byte per character, Latin-1
    TypeUTF8 = 4,
    TypeUTF8BOM = 5, // EF BB BF
    TypeUTF16BE = 6, // FE FF
    TypeUTF16LE = 7, // FF FE
};

class Stream : public ReferenceCount {
public:
    explicit Stream(CuLong type);
    ~Stream() override;

    // Writes all n bytes or throws; the result is the count written.
    virtual CuLong BlockWrite(const void* block, CuLong n) = 0;
    // Up to n bytes; 0 at the end of the stream; failures throw.
    virtual CuLong BlockRead(void* block, CuLong n) = 0;
    // Origin 0 counts from the start, 1 from the current position, 2 from the end.
    // A stream that cannot seek answers -1 to both.
    virtual CuLong Seek(CuLong offset, CuLong origin);
    virtual CuLong Tell();

    // Copies the source into the destination: as raw blocks of blockSize bytes when the
    // types match or the destination is Binary (through block, or a block of its own
    // when block is NULL), otherwise line by line, re-encoded.
    static void Copy(Stream& destination, Stream& source, CuLong blockSize, void* block);

    CuLong type;
    // When set, the buffered writer turns a lone LF into CR LF.
    CuLong crlf;
    CuLong randomAccess;
};

} // namespace Util
