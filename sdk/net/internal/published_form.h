// A form of a value that a const getter makes the first time it is asked for, when
// several threads may ask at once: each may make one, the first published is kept and
// every caller gets that one, and the others are freed.
#pragma once

#include <atomic>

#include "core/owned_buffer.h"

namespace Util {

// slot is a std::atomic<T*> or a std::atomic_ref<T*>, NULL until a form is published.
template <class Slot, class T> T* PublishForm(Slot&& slot, CuOwned<T> made)
{
    T* kept = nullptr;
    if (slot.compare_exchange_strong(kept, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
        return made.release();
    return kept;
}

} // namespace Util
