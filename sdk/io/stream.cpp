// The abstract byte stream: what a stream that cannot seek answers.
#include "io/stream.h"

namespace Util {

Stream::Stream(CuLong type)
    : type(type)
    , crlf(0)
    , randomAccess(0)
{
}

Stream::~Stream() = default;

CuLong Stream::Seek(CuLong, CuLong) { return -1; }

CuLong Stream::Tell() { return -1; }

} // namespace Util
