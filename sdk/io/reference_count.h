// Shared ownership by a heap counter: copies of a derived object share one resource,
// and the last copy to go frees it.
#pragma once

#include "io/shared_count.h"

namespace Util {

// A subclass keeps its resource in its own fields. Its destructor frees the resource
// while isLastHolder() holds; its assignment asks that before assigning this base and
// frees the previous resource after. The base is protected: the counter is the
// subclasses' business, not their users'.
class ReferenceCount : protected SharedCount {
public:
    ReferenceCount() = default;
    ReferenceCount(const ReferenceCount& other) = default;
    ReferenceCount& operator=(const ReferenceCount& other) = default;
    virtual ~ReferenceCount() = default;
};

} // namespace Util
