// Plain entry points with unmangled names, for callers outside C++.
#include "core/foreign_entry_points.h"

#include "core/memory.h"

// One block of size bytes, zero-filled, because the count is 1.
void* stub_Calloc(std::size_t size) { return CuCalloc(size, 1); }

int stub_Realloc(void** pp, std::size_t size)
{
    *pp = CuRealloc(*pp, size);
    // This also returns 1 for size 0, because CuRealloc then frees the block and gives NULL.
    return *pp == nullptr ? 1 : 0;
}

const wchar_t* stub_StringListGetString(const std::vector<std::wstring>* list, CuLong i)
{
    // A negative i is rejected before the cast to size_t turns it into a huge index.
    if (i < 0 || static_cast<std::size_t>(i) >= list->size())
        return nullptr;
    return (*list)[i].c_str();
}

CuLong stub_StringListGetCount(const std::vector<std::wstring>* list)
{
    return static_cast<CuLong>(list->size());
}
