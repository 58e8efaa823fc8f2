// A buffered wide-character reader and writer bound to a file that it opens and holds:
// how list files are read line by line.
#pragma once

#include "io/file.h"
#include "io/stream_buffer.h"
#include "platform/long32.h"

namespace Util {

class BufferedFile : public StreamBuffer {
public:
    // Opens the file as File does with name, mode and type; size 0 means 16384 bytes.
    BufferedFile(const wchar_t* name, const wchar_t* mode, CuLong type, CuLong size);
    // Flushes, then closes the file. A failure of that last write cannot leave a
    // destructor and is lost: a writer that must know calls Flush first.
    ~BufferedFile();

private:
    File file;
};

} // namespace Util
