// The path of the loaded file (the program or a shared library) that holds an address:
// the stand-in for what the Mac OS X loader reported through dladdr.
#pragma once

#include <cstddef>

// Writes the path, terminated, into buffer (size bytes) and returns its length in bytes;
// -1 when the loader knows no file for the address or the path does not fit.
int CuPlatformModuleFilePath(const void* address, char* buffer, std::size_t size);
