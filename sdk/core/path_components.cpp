// The directory and the last component of a wide path, through the system's dirname
// and basename.
#include "core/path_components.h"

#include <cstring>

#include "core/memory.h"
#include "core/system_path.h"
#include "core/text_conversion.h"

// Last: with _GNU_SOURCE, <cstring> declares GNU basename, which gives "" for "a/";
// <libgen.h> renames the call to the POSIX one.
#include <libgen.h>

namespace {

// The split writes into its argument and may return a pointer into it, so the part is
// decoded before the system's copy is freed.
wchar_t* decodePart(wchar_t* out, const wchar_t* path, CuLong max, char* (*split)(char*))
{
    char* bytes = CuPathDupSystem(path);
    if (bytes == nullptr)
        return nullptr;
    const char* part = split(bytes);
    if (out == nullptr) {
        out = static_cast<wchar_t*>(CuMalloc((std::strlen(part) + 1) * sizeof(wchar_t)));
        max = 0;
    }
    if (out != nullptr)
        CuStrCpy16(out, part, max, 0);
    CuFree(bytes);
    return out;
}

char* directoryOf(char* path) { return dirname(path); }
char* lastComponentOf(char* path) { return basename(path); }

} // namespace

wchar_t* CuDirname(wchar_t* out, const wchar_t* path, CuLong max)
{
    return decodePart(out, path, max, directoryOf);
}

wchar_t* CuBasename(wchar_t* out, const wchar_t* path, CuLong max)
{
    return decodePart(out, path, max, lastComponentOf);
}
