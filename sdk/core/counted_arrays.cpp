// Counted arrays: the block's size is the header and the elements after it.
#include "core/counted_arrays.h"

#include "core/memory.h"
#include "core/text_conversion.h"

namespace {

// The header's size includes any padding before the elements: for CuArrayDouble with n = 3, sizeof
// gives 8 (count plus four bytes) and the block is 8 + 3 * 8 = 32 bytes.
template <class Array> std::size_t blockSize(CuLong n)
{
    return sizeof(Array) + static_cast<std::size_t>(n) * sizeof(Array::data[0]);
}

template <class Array> Array* newArray(CuLong n)
{
    // A negative count is refused here, since converting it to size_t in blockSize would ask for a
    // huge block.
    if (n < 0)
        return nullptr;
    // The zeroed block leaves every string NULL, which the copy and free loops depend on.
    Array* a = static_cast<Array*>(CuCalloc(1, blockSize<Array>(n)));
    if (a != nullptr)
        a->count = n;
    return a;
}

template <class Array> Array* copyArray(const Array* a)
{
    if (a == nullptr)
        return nullptr;
    // A byte copy suits only the numeric arrays; a string array's copy would share its strings, so
    // CuArrayStringCopy duplicates each one.
    return static_cast<Array*>(CuClone(a, blockSize<Array>(a->count)));
}

// copy is NULL for a NULL text, and when the copy of text could not be allocated.
CuLong replaceString(wchar_t*& element, const void* text, wchar_t* copy)
{
    CuFree(element);
    element = copy;
    // Gives 1 only when text was given but its copy failed.
    return text != nullptr && copy == nullptr ? 1 : 0;
}

bool inside(const CuArrayString* a, CuLong i) { return a != nullptr && i >= 0 && i < a->count; }

} // namespace

CuArrayS32* CuArrayS32New(CuLong n) { return newArray<CuArrayS32>(n); }

CuArrayDouble* CuArrayDoubleNew(CuLong n) { return newArray<CuArrayDouble>(n); }

CuArrayString* CuArrayStringNew(CuLong n) { return newArray<CuArrayString>(n); }

CuArrayS32* CuArrayS32Copy(const CuArrayS32* a) { return copyArray(a); }

CuArrayDouble* CuArrayDoubleCopy(const CuArrayDouble* a) { return copyArray(a); }

CuArrayString* CuArrayStringCopy(const CuArrayString* a)
{
    if (a == nullptr)
        return nullptr;
    CuArrayString* copy = newArray<CuArrayString>(a->count);
    if (copy == nullptr)
        return nullptr;
    for (CuLong i = 0; i < a->count; ++i) {
        if (a->data[i] == nullptr)
            continue;
        copy->data[i] = CuStrDup(a->data[i]);
        if (copy->data[i] == nullptr) {
            // Strings copied so far are released; later elements are still NULL from the zeroed
            // block.
            CuArrayStringFree(copy);
            return nullptr;
        }
    }
    return copy;
}

CuLong CuArrayStringSet(CuArrayString* a, CuLong i, const wchar_t* text)
{
    if (!inside(a, i))
        return 0;
    // The copy is made before replaceString frees the old element, so text may be that element
    // itself.
    return replaceString(a->data[i], text, text == nullptr ? nullptr : CuStrDup(text));
}

CuLong CuArrayStringSetC8(CuArrayString* a, CuLong i, const char* text)
{
    if (!inside(a, i))
        return 0;
    return replaceString(a->data[i], text, text == nullptr ? nullptr : CuStrDup16(text, 0));
}

void CuArrayS32Free(CuArrayS32* a) { CuFree(a); }

void CuArrayDoubleFree(CuArrayDouble* a) { CuFree(a); }

void CuArrayStringFree(CuArrayString* a)
{
    if (a == nullptr)
        return;
    for (CuLong i = 0; i < a->count; ++i)
        CuFree(a->data[i]);
    CuFree(a);
}
