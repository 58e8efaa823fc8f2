// Shared ownership of one heap object: copies share the object and a heap counter, and
// the last copy to go deletes the object.
#pragma once

#include "platform/long32.h"

namespace Util {

// Not thread-safe: the counter is a plain integer, and an owner and all its copies are
// made, assigned and destroyed on one thread.
template <class T> class SharedPtr {
public:
    // Takes the object (NULL too); when the counter cannot be allocated the object is
    // deleted before the failure passes on.
    explicit SharedPtr(T* object = nullptr)
        : object(object)
    {
        try {
            count = new CuLong(1);
        } catch (...) {
            delete object;
            throw;
        }
    }
    SharedPtr(const SharedPtr& other)
        : object(other.object)
        , count(other.count)
    {
        ++*count;
    }
    // The other's share is taken before this one's is given up: the object released
    // here may hold the only other owner of what is about to be shared.
    SharedPtr& operator=(const SharedPtr& other)
    {
        if (count == other.count)
            return *this;
        T* oldObject = object;
        CuLong* oldCount = count;
        object = other.object;
        count = other.count;
        ++*count;
        release(oldObject, oldCount);
        return *this;
    }
    ~SharedPtr() { release(object, count); }

    T* get() const { return object; }
    T& operator*() const { return *object; }
    T* operator->() const { return object; }

private:
    static void release(T* object, CuLong* count)
    {
        if (--*count > 0)
            return;
        delete object;
        delete count;
    }

    T* object;
    CuLong* count;
};

} // namespace Util
