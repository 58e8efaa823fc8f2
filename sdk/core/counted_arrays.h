// Counted arrays: one CuMalloc block holding a count and then that many elements,
// which callers read and write directly. Allocation failures give NULL or 1.
#pragma once

#include "platform/long32.h"

// Each element starts at its own alignment after the count: for doubles and pointers
// there are four bytes between the two.
struct CuArrayS32 {
    CuLong count;
    CuLong data[];
};

struct CuArrayDouble {
    CuLong count;
    double data[];
};

// The strings belong to the array (CuMalloc blocks) and may be NULL.
struct CuArrayString {
    CuLong count;
    wchar_t* data[];
};

// Zeroed (the strings NULL); NULL for a negative count.
CuArrayS32* CuArrayS32New(CuLong n);
CuArrayDouble* CuArrayDoubleNew(CuLong n);
CuArrayString* CuArrayStringNew(CuLong n);

// NULL for a NULL array or when a copy cannot be made; nothing is left behind.
CuArrayS32* CuArrayS32Copy(const CuArrayS32* a);
CuArrayDouble* CuArrayDoubleCopy(const CuArrayDouble* a);
CuArrayString* CuArrayStringCopy(const CuArrayString* a);

// Replaces element i by a copy of text (NULL stays NULL). 1 when the copy cannot be
// allocated (the element is then NULL); an index outside the array changes nothing.
CuLong CuArrayStringSet(CuArrayString* a, CuLong i, const wchar_t* text);
// The same with UTF-8 text.
CuLong CuArrayStringSetC8(CuArrayString* a, CuLong i, const char* text);

void CuArrayS32Free(CuArrayS32* a);
void CuArrayDoubleFree(CuArrayDouble* a);
// Releases the strings too.
void CuArrayStringFree(CuArrayString* a);
