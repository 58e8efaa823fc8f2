// A heap array shared by reference count: copies share it, and the last owner to go
// releases it. The length is not kept: whoever hands the array out reports it.
#pragma once

#include "core/owned_buffer.h"
#include "io/shared_count.h"

namespace Util {

// The array is a CuMalloc block, so its maker can grow and trim it in place first.
template <class T> class SharedArray {
public:
    SharedArray() = default;
    // The block is let go of only once the counter exists: a failure to allocate that
    // leaves the block to its CuOwned, which frees it.
    explicit SharedArray(CuOwned<T> owned)
        : array(owned.get())
    {
        owned.release();
    }
    SharedArray(const SharedArray& other) = default;
    SharedArray& operator=(const SharedArray& other)
    {
        T* previous = array;
        array = other.array;
        if (count.switchTo(other.count))
            CuFree(previous);
        return *this;
    }
    ~SharedArray()
    {
        if (count.isLastHolder())
            CuFree(array);
    }

    T* Get() const { return array; }

private:
    T* array = nullptr;
    SharedCount count;
};

} // namespace Util
