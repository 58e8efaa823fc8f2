// Interlocked values of the thread layer: a 32-bit number that threads change
// together without losing an update.
#pragma once

#include "platform/long32.h"

struct ThreadInterlockedBlock;
typedef ThreadInterlockedBlock* ThreadInterlockedHandle;

// The handle stays NULL only when the block cannot be allocated; the calls below give
// 0 and change nothing on a NULL handle.
void ThreadInterlockedInit(ThreadInterlockedHandle* value, CuLong initial);
void ThreadInterlockedSet(ThreadInterlockedHandle* value, CuLong newValue);
CuLong ThreadInterlockedGet(ThreadInterlockedHandle* value);
// Exchange and Add return the value before the change; arithmetic wraps at 32 bits.
CuLong ThreadInterlockedExchange(ThreadInterlockedHandle* value, CuLong newValue);
CuLong ThreadInterlockedAdd(ThreadInterlockedHandle* value, CuLong delta);
// These two return the value after the change.
CuLong ThreadInterlockedIncrement(ThreadInterlockedHandle* value);
CuLong ThreadInterlockedDecrement(ThreadInterlockedHandle* value);
void ThreadInterlockedClose(ThreadInterlockedHandle* value);
