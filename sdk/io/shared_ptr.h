// Shared ownership of one heap object: copies share the object and a heap counter, and
// the last copy to go deletes the object.
#pragma once

#include "io/shared_count.h"

namespace Util {

// Not thread-safe: an owner and all its copies are made, assigned and destroyed on one
// thread.
template <class T> class SharedPtr {
public:
    // Takes the object (NULL too); when the counter cannot be allocated the object is
    // deleted before the failure passes on. The handler names the parameter: the
    // members are gone by then.
    explicit SharedPtr(T* given = nullptr)
    try : object(given) {
    } catch (...) {
        delete given;
    }
    SharedPtr(const SharedPtr& other) = default;
    // The other's object is copied before this one's goes: the object released here
    // may hold the only other owner of what is about to be shared.
    SharedPtr& operator=(const SharedPtr& other)
    {
        T* previous = object;
        object = other.object;
        if (count.switchTo(other.count))
            delete previous;
        return *this;
    }
    ~SharedPtr()
    {
        if (count.isLastHolder())
            delete object;
    }

    T* get() const { return object; }
    T& operator*() const { return *object; }
    T* operator->() const { return object; }

private:
    T* object;
    SharedCount count;
};

} // namespace Util
