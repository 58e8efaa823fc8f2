// Shared ownership by a heap counter: copies of a derived object share one resource,
// and the last copy to go frees it.
#pragma once

#include "platform/long32.h"

namespace Util {

// Not thread-safe: the counter is a plain integer, and copies of one object are made,
// assigned and destroyed on one thread.
class ReferenceCount {
public:
    ReferenceCount();
    ReferenceCount(const ReferenceCount& other);
    // Takes the new share before it gives up the old one, so that assigning an object
    // to itself, or to a copy of itself, never frees the counter it ends up with.
    ReferenceCount& operator=(const ReferenceCount& other);
    virtual ~ReferenceCount();

protected:
    // A subclass frees its resource only while this holds: the subclass destructor
    // runs before the counter is given up, so the last holder still sees 1.
    bool isLastHolder() const { return *count == 1; }

    CuLong* count;

private:
    void release();
};

} // namespace Util
