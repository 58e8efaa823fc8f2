// The bounding box, worked out in 64 bits: edges near the ends of the 32-bit range
// would overflow.
#include "text/rectangle.h"

#include <algorithm>
#include <cstdint>

void CcRect::Add(CcRect& other)
{
    std::int64_t right = std::max<std::int64_t>(std::int64_t(x) + w, std::int64_t(other.x) + other.w);
    std::int64_t bottom = std::max<std::int64_t>(std::int64_t(y) + h, std::int64_t(other.y) + other.h);
    x = std::min(x, other.x);
    y = std::min(y, other.y);
    w = static_cast<CuLong>(right - x);
    h = static_cast<CuLong>(bottom - y);
}
