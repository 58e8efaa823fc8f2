// Shell commands run with their standard output and standard error captured as bytes.
#pragma once

#include <cstdarg>
#include <string>

// Formats the command printf-style, appends redirections of its output and error to two
// fresh files in the temporary directory, runs the line with system, reads the files
// back into output and error (either may be NULL; a file that cannot be read leaves its
// string unchanged) and removes them. Returns what system returned: a wait status as the
// <sys/wait.h> macros read it, or -1 when no shell could be started. A command that the
// formatting limit (16383 bytes) would cut, or whose capture files cannot be created, is
// not run: -1, and the strings keep what they held. Throws only the allocator's failure.
int CuExec(std::string* output, std::string* error, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
int CuExec(std::string* output, const char* format, ...) __attribute__((format(printf, 2, 3)));
int CuExec(std::string* output, std::string* error, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
