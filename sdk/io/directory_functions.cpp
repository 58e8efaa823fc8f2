// Directory functions of the Cu layer over mkdir, rmdir and stat, paths given to the
// system as their UTF-8 bytes just for the call.
#include "io/directory_functions.h"

#include <climits>
#include <cwchar>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/memory.h"
#include "core/owned_buffer.h"
#include "core/system_path.h"
#include "core/text_conversion.h"
#include "platform/module_file.h"

namespace {

using SystemPath = Util::CuOwned<char>;

mode_t directoryMode(CuLong mode) { return mode < 0 ? 0777 : static_cast<mode_t>(mode & 0xFFFF); }

int makeDirectory(const wchar_t* path, CuLong mode)
{
    SystemPath bytes(CuPathDupSystem(path));
    return bytes != nullptr && mkdir(bytes.get(), directoryMode(mode)) == 0 ? 0 : -1;
}

bool exists(const wchar_t* path)
{
    SystemPath bytes(CuPathDupSystem(path));
    struct stat info;
    return bytes != nullptr && stat(bytes.get(), &info) == 0;
}

bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Index of the last separator of the path, or -1.
long lastSeparator(const wchar_t* path)
{
    if (path == nullptr)
        return -1;
    for (long i = static_cast<long>(std::wcslen(path)) - 1; i >= 0; --i)
        if (isSeparator(path[i]))
            return i;
    return -1;
}

} // namespace

wchar_t* CuDirGetModuleDirectory(const void* address, wchar_t* buffer, unsigned size)
{
    if (address == nullptr)
        address = reinterpret_cast<const void*>(&CuDirGetModuleDirectory);
    char path[PATH_MAX];
    int length = CuPlatformModuleFilePath(address, path, sizeof path);
    if (length < 0 || static_cast<unsigned>(length) >= size)
        return nullptr;
    // Decoded as a name the system gives back, so that it opens again; the text has no
    // more characters than the path has bytes. A path that is not UTF-8 has no wide text.
    std::wstring decoded;
    CuStrCpy16(decoded, path, 0, 0);
    if (decoded.empty())
        return nullptr;
    return std::wmemcpy(buffer, decoded.c_str(), decoded.size() + 1);
}

const char* CuDirGetTempDirectory() { return "/tmp"; }

const wchar_t* CuDirGetC16TempDirectory() { return L"/tmp"; }

int CuDirCreate(const wchar_t* path, CuLong mode) { return makeDirectory(path, mode); }

int CuDirRemove(const wchar_t* path)
{
    SystemPath bytes(CuPathDupSystem(path));
    return bytes != nullptr && rmdir(bytes.get()) == 0 ? 0 : -1;
}

int CuDirCreatePath(const wchar_t* path, CuLong mode)
{
    if (exists(path) || makeDirectory(path, mode) == 0)
        return 0;
    long separator = lastSeparator(path);
    if (separator <= 0)
        return -1;
    wchar_t* parent = CuStrDup(path, separator);
    if (parent == nullptr)
        return -1;
    int status = CuDirCreatePath(parent, mode);
    CuFree(parent);
    if (status != 0)
        return status;
    // A path ending in a separator names the parent just made, which mkdir then finds
    // in place: what exists counts, as it did at the start.
    return makeDirectory(path, mode) == 0 || exists(path) ? 0 : -1;
}

int CuDirCreateMissingDirectories(const wchar_t* path, CuLong mode)
{
    long separator = lastSeparator(path);
    if (separator <= 0)
        return 0;
    wchar_t* directory = CuStrDup(path, separator);
    if (directory == nullptr)
        return -1;
    // Someone else may create a parent between our stat and our mkdir: one more try
    // then finds it in place.
    int status = CuDirCreatePath(directory, mode);
    if (status != 0)
        status = CuDirCreatePath(directory, mode);
    CuFree(directory);
    return status;
}
