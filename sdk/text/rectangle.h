// An integer rectangle that can grow to the bounding box of another.
#pragma once

#include "platform/long32.h"

// The right edge is x + w, the bottom edge y + h.
struct CcRect {
    CuLong x;
    CuLong y;
    CuLong w;
    CuLong h;

    // Rectangles of no or negative size count with their corner like any other.
    void Add(CcRect& other);
};
