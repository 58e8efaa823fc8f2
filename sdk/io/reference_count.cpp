// Shared ownership by a heap counter.
#include "io/reference_count.h"

namespace Util {

ReferenceCount::ReferenceCount()
    : count(new CuLong(1))
{
}

ReferenceCount::ReferenceCount(const ReferenceCount& other)
    : count(other.count)
{
    ++*count;
}

ReferenceCount& ReferenceCount::operator=(const ReferenceCount& other)
{
    // Counting the new holder before releasing the old one keeps self-assignment intact: a count
    // of 1 goes to 2 and back to 1, and the counter is never deleted.
    CuLong* shared = other.count;
    ++*shared;
    release();
    count = shared;
    return *this;
}

ReferenceCount::~ReferenceCount() { release(); }

void ReferenceCount::release()
{
    // The last holder, at count 1, frees the counter rather than lowering it to zero.
    if (*count == 1)
        delete count;
    else
        --*count;
    count = nullptr;
}

} // namespace Util
