// The heap counter behind every shared owner of the library: copies of one owner share
// it, and the owner whose share is the last one frees what they all hold.
#pragma once

#include "platform/long32.h"

namespace Util {

// Not thread-safe: the counter is a plain integer, and an owner and all its copies are
// made, assigned and destroyed on one thread. No virtual operations, so an owner that
// holds one stays a pointer and a counter.
class SharedCount {
public:
    SharedCount()
        : count(new CuLong(1))
    {
    }
    SharedCount(const SharedCount& other)
        : count(other.count)
    {
        ++*count;
    }
    SharedCount& operator=(const SharedCount& other)
    {
        switchTo(other);
        return *this;
    }
    ~SharedCount() { giveUp(); }

    // Gives up this share for one of the other's counter; between copies of one owner it
    // changes nothing. True when the share given up was the last: the owner then frees
    // what it held, but only after copying what the other holds, which may live inside
    // what is freed.
    bool switchTo(const SharedCount& other)
    {
        if (count == other.count)
            return false;
        ++*other.count;
        bool wasLast = giveUp();
        count = other.count;
        return wasLast;
    }

    // An owner's destructor runs before its counter is given up, so the last holder
    // still sees 1 there and frees its resource only then.
    bool isLastHolder() const { return *count == 1; }

protected:
    // Open to the streams built on this, which compare counters to see a shared resource.
    CuLong* count;

private:
    bool giveUp()
    {
        if (--*count > 0)
            return false;
        delete count;
        return true;
    }
};

} // namespace Util
