// Recursive mutexes and critical sections of the thread layer: the owning thread may
// acquire again, and other threads get the object once every level is released.
#pragma once

#include "platform/long32.h"

struct ThreadMutexBlock;
typedef ThreadMutexBlock* ThreadMutexHandle;
// The same object; the critical-section calls report failures with perror instead.
typedef ThreadMutexBlock* ThreadCriticalSectionHandle;

// Results are 0 or the error number of the failing POSIX call; a failed create
// leaves the handle NULL. Calls on a NULL handle give EINVAL.
// With initialOwner non-zero the calling thread holds the new mutex at one level.
int ThreadCreateMutex(ThreadMutexHandle* mutex, CuLong initialOwner);
int ThreadWaitMutexForever(ThreadMutexHandle* mutex);
// The same as ThreadWaitMutexForever: no time-out applies.
int ThreadWaitMutex(ThreadMutexHandle* mutex);
// Releases one level; EPERM, changing nothing, when the calling thread is not the owner.
int ThreadReleaseMutex(ThreadMutexHandle* mutex);
// Releases the mutex and clears the handle; a NULL handle is left alone.
void ThreadCloseMutex(ThreadMutexHandle* mutex);

int ThreadCreateCriticalSection(ThreadCriticalSectionHandle* section);
// When the lock fails the thread goes on without owning the section.
void ThreadEnterCriticalSection(ThreadCriticalSectionHandle* section);
// Does nothing when the calling thread is not the owner.
void ThreadLeaveCriticalSection(ThreadCriticalSectionHandle* section);
void ThreadCloseCriticalSection(ThreadCriticalSectionHandle* section);
