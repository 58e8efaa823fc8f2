// The bounding box of rectangles.
#include "text/rectangle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Each expected box runs from the smaller left and top edges to the larger right and bottom edges,
// an edge being x+w or y+h: {-5,-5,2,2} and {1,1,-3,4} have right edges -3 and -2 and bottom edges
// -3 and 5, giving {-5,-5,3,10}.
TEST(Rectangle, AddMakesTheBoundingBox)
{
    struct Row {
        CcRect self, other, expected;
    };
    const Row rows[] = {
        { { 0, 0, 2, 2 }, { 10, 10, 5, 5 }, { 0, 0, 15, 15 } },
        { { 5, 5, 1, 1 }, { 0, 0, 0, 0 }, { 0, 0, 6, 6 } },
        { { 0, 0, 10, 10 }, { 2, 3, 4, 5 }, { 0, 0, 10, 10 } },
        { { -5, -5, 2, 2 }, { 1, 1, -3, 4 }, { -5, -5, 3, 10 } },
        { { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
        // An edge past the 32-bit range is compared without overflow: the box still fits.
        { { 100, 0, INT32_MAX, 1 }, { 200, -7, 1, 1 }, { 100, -7, INT32_MAX, 8 } },
    };
    for (const Row& row : rows) {
        CcRect r = row.self;
        CcRect other = row.other;
        // An all-zero rectangle is not skipped: it pulls {5,5,1,1} out to the origin, giving
        // {0,0,6,6}.
        r.Add(other);
        EXPECT_EQ(std::vector<CuLong>({ r.x, r.y, r.w, r.h }),
            std::vector<CuLong>({ row.expected.x, row.expected.y, row.expected.w, row.expected.h }))
            << row.self.x << "," << row.self.y << " + " << row.other.x << "," << row.other.y;
    }
}
