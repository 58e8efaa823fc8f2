// Copying one stream into another: raw blocks when no re-encoding is needed, else
// line by line through a buffer on each side.
#include <memory>
#include <new>
#include <string>

#include "core/exceptions.h"
#include "io/stream.h"
#include "io/stream_buffer.h"

namespace Util {

namespace {

    void copyBlocks(Stream& destination, Stream& source, CuLong blockSize, void* block)
    {
        // A block of no bytes would end the copy at once and report nothing copied.
        if (blockSize <= 0)
            throw BaseException(L"Stream copy: Illegal block size %d.", static_cast<int>(blockSize));
        std::unique_ptr<unsigned char[]> ownBlock;
        if (block == nullptr) {
            ownBlock.reset(new (std::nothrow) unsigned char[blockSize]);
            if (!ownBlock)
                throw BaseException(
                    L"Stream copy: No memory for a block of %d bytes.", static_cast<int>(blockSize));
            block = ownBlock.get();
        }
        for (CuLong got = source.BlockRead(block, blockSize); got > 0;
             got = source.BlockRead(block, blockSize))
            destination.BlockWrite(block, got);
    }

    // Every line comes out with the destination's line end, the last one too.
    void copyLines(Stream& destination, Stream& source)
    {
        StreamBuffer in(source, 0);
        StreamBuffer out(destination, 0);
        std::wstring line;
        while (in.ReadLine(line, nullptr) == 1)
            out.WriteLine(line.c_str(), nullptr);
        out.Flush();
    }

} // namespace

void Stream::Copy(Stream& destination, Stream& source, CuLong blockSize, void* block)
{
    if (destination.type == source.type || destination.type == TypeBinary)
        copyBlocks(destination, source, blockSize, block);
    else
        copyLines(destination, source);
}

} // namespace Util
