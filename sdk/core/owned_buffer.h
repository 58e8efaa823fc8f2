// Ownership of a buffer that the Cu layer handed out: released with CuFree when its
// owner goes, on every path out.
#pragma once

#include <memory>

#include "core/memory.h"

namespace Util {

struct CuFreeDeleter {
    void operator()(void* p) const { CuFree(p); }
};

template <class T> using CuOwned = std::unique_ptr<T, CuFreeDeleter>;

} // namespace Util
