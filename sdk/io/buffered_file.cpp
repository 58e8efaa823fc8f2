// A buffered reader and writer over a file of its own.
#include "io/buffered_file.h"

namespace Util {

// The buffer takes the member before it is opened; it only keeps the address. When
// the open throws, the buffer is released and the exception goes on.
BufferedFile::BufferedFile(const wchar_t* name, const wchar_t* mode, CuLong type, CuLong size)
    : StreamBuffer(file, size)
    , file(name, mode, type)
{
}

BufferedFile::~BufferedFile()
{
    try {
        Flush();
    } catch (...) {
        // Destructors do not throw.
    }
}

} // namespace Util
