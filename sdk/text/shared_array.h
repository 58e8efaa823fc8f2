// A heap array shared by reference count: copies share it, and the last owner to go
// releases it. The length is not kept: whoever hands the array out reports it.
#pragma once

#include "core/owned_buffer.h"
#include "io/reference_count.h"

namespace Util {

// The array is a CuMalloc block, so its maker can grow and trim it in place first.
template <class T> class SharedArray : public ReferenceCount {
public:
    SharedArray()
        : array(nullptr)
    {
    }
    explicit SharedArray(CuOwned<T> owned)
        : array(owned.release())
    {
    }
    SharedArray(const SharedArray& other)
        : ReferenceCount(other)
        , array(other.array)
    {
    }
    SharedArray& operator=(const SharedArray& other)
    {
        if (count == other.count)
            return *this;
        T* given = isLastHolder() ? array : nullptr;
        ReferenceCount::operator=(other);
        array = other.array;
        CuFree(given);
        return *this;
    }
    ~SharedArray() override
    {
        if (isLastHolder())
            CuFree(array);
    }

    T* Get() const { return array; }

private:
    T* array;
};

} // namespace Util
