// Starting threads, sleeping and the calling thread's id, for the thread layer.
#pragma once

// pthread_t without the rest of <pthread.h>.
#include <sys/types.h>

#include "platform/long32.h"

// pthread_create with default attributes; 0 or its error number.
int ThreadStart(pthread_t* thread, void* (*start)(void*), void* argument);
// The seconds left when a signal ended the sleep early, else 0.
unsigned ThreadSleep(unsigned seconds);
// 0, or -1 with errno set when the sleep was cut short.
int ThreadSleepMillis(CuULong milliseconds);
// pthread_self cut to the library's 32 bits.
CuULong ThreadGetId();
