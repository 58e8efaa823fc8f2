// Plain entry points with unmangled names, for callers outside C++.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/long32.h"

extern "C" {

void* stub_Calloc(std::size_t size);
// *pp becomes the reallocated block; 1 when it is now NULL, else 0.
int stub_Realloc(void** pp, std::size_t size);
// Element i of a list of wide strings; NULL when i is out of range.
const wchar_t* stub_StringListGetString(const std::vector<std::wstring>* list, CuLong i);
CuLong stub_StringListGetCount(const std::vector<std::wstring>* list);
}
