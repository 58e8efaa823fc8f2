// How the thread layer reports a failed lock, unlock or wait: a fixed text through
// perror, with the POSIX call's error number as the system's message.
#pragma once

#include <cerrno>
#include <cstdio>

// pthread calls return their error instead of setting errno, so perror would
// otherwise print whatever errno held before.
inline void ThreadReportBadStatus(const char* text, int status)
{
    errno = status;
    std::perror(text);
}
