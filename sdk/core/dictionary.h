// The ordered dictionary of wide-text keys and values, with keys compared exactly or
// without regard to ASCII case, and a chain of fallback dictionaries for lookups.
#pragma once

#include "platform/long32.h"

struct CuDict;

typedef void (*CuDictEnumProc)(const wchar_t* key, const wchar_t* value, void* user);

// Every function takes a NULL dictionary quietly. Texts handed out stay valid until
// their entry is replaced or the dictionary is cleared or killed.
//
// A non-zero caseInsensitive makes keys that differ only in ASCII case one key: the
// key keeps its first spelling. NULL when the dictionary cannot be allocated.
CuDict* CuDictNew(CuLong caseInsensitive);
// The subordinate is not killed with it: the owner of a chain kills every member it
// made with CuDictNew. The members a CuDictCopy made go with the copy.
void CuDictKill(CuDict* dict);
void CuDictClear(CuDict* dict);
// Own entries only.
CuLong CuDictGetSize(CuDict* dict);
// Nothing happens for a NULL key or value, nor when the copy cannot be allocated.
void CuDictSet(CuDict* dict, const wchar_t* key, const wchar_t* value);
void CuDictSetS32(CuDict* dict, const wchar_t* key, CuLong value);
// "%f": six decimals, and every digit before the point.
void CuDictSetDouble(CuDict* dict, const wchar_t* key, double value);
// The value from the nearest dictionary of the chain that holds the key, else dflt.
const wchar_t* CuDictGetD(CuDict* dict, const wchar_t* key, const wchar_t* dflt);
const wchar_t* CuDictGet(CuDict* dict, const wchar_t* key);
// Own entries in key order; the All form goes on down the chain.
void CuDictEnumerate(CuDict* dict, CuDictEnumProc fn, void* user);
void CuDictEnumerateAll(CuDict* dict, CuDictEnumProc fn, void* user);
// Copies the whole chain: every member of the copy is new, and killing the copy kills
// them, also after its subordinate was changed. NULL when any copy cannot be allocated
// (nothing is left behind).
CuDict* CuDictCopy(CuDict* dict);
// NULL removes the subordinate. A sub whose chain holds dict (dict itself included) is
// refused: the subordinate stays as it was.
void CuDictSetSubordinate(CuDict* dict, CuDict* sub);
