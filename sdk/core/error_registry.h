// Error codes and their texts: the class in the high 16 bits picks a table (0 is the
// library's standard table, others are registered at run time), the low 16 bits a row.
#pragma once

#include "platform/long32.h"

// One row of an error table; a table ends with a row whose text is NULL.
// Only the low 16 bits of code take part in a lookup.
struct ZrSDK_ErrorListEntry {
    CuLong code;
    const wchar_t* text;
};

// Registers a table (which stays the caller's) and returns its class shifted into the
// high half, the base its owner adds codes to; a table already registered gets its
// present class back. -1 for a NULL table, when all 65535 classes are taken or when
// the registry cannot grow.
CuLong CuErrListAdd(ZrSDK_ErrorListEntry* table);
// Frees the class of the table; 0 also when the table was not registered.
CuLong CuErrListRemove(ZrSDK_ErrorListEntry* table);

// The text of any code. For a code that no table holds the text is formatted into one
// static buffer, valid until the next such lookup: not for concurrent callers.
const wchar_t* CuErrToString(CuLong code);
// The lookup of one table (NULL gives the formatted text), with the same buffer.
const wchar_t* errToString(CuLong code, ZrSDK_ErrorListEntry* table);
