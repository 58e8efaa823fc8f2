// Events of the thread layer: a flag that threads wait on, cleared by hand (manual
// reset) or by the one waiter that sees it set (automatic reset).
#pragma once

#include "platform/long32.h"

struct ThreadEventBlock;
typedef ThreadEventBlock* ThreadEventHandle;

// Results are 0 or the error number of the failing POSIX call; a failed create
// leaves the handle NULL. Calls on a NULL handle give EINVAL.
int ThreadCreateEvent(ThreadEventHandle* event, CuLong manualReset, CuLong initialState);
// Releases the event and clears the handle; a NULL handle is left alone.
void ThreadCloseEvent(ThreadEventHandle* event);
// Sets the event and wakes every waiter.
int ThreadSetEvent(ThreadEventHandle* event);
int ThreadResetEvent(ThreadEventHandle* event);
int ThreadWaitEventForever(ThreadEventHandle* event);
// ETIMEDOUT when the event was not set within the time; a negative time has already passed.
int ThreadWaitEvent(ThreadEventHandle* event, CuLong milliseconds);
// Polls events[count - 1] down to events[1] and returns the address of the first one
// found set (clearing it if it resets automatically). When none is, it waits for
// events[0] and returns NULL, as it does at once for a count of 0 or less.
ThreadEventHandle* ThreadWaitAnyEventForever(CuLong count, ThreadEventHandle* events);
