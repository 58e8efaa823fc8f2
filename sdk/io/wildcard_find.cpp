// The wildcard find layer over opendir and readdir: directories opened through the UTF-8
// bytes of their text, names decoded from UTF-8, the directory test made beside the entry.
#include "io/internal/wildcard_find.h"

#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "core/owned_buffer.h"
#include "core/system_path.h"
#include "io/internal/entry_name.h"

namespace fwalk {

const wchar_t* _fi_sep = L"/";
// Set by the static initialiser, before main.
const wchar_t* _fi_sep_alt = _fi_sep;

namespace {

    // '*' takes any run of characters and '?' one, but neither matches where the name has
    // ended: a* does not match a, and * does not match the empty name. Backtracking to the
    // latest '*' alone is enough, which keeps a pattern of many stars from taking
    // exponential time.
    bool iswild(const wchar_t* pattern, const wchar_t* name)
    {
        const wchar_t* star = nullptr;
        const wchar_t* starName = nullptr;
        while (*name != 0) {
            if (*pattern == L'*') {
                star = pattern++;
                starName = name;
            } else if (*pattern != 0 && (*pattern == L'?' || *pattern == *name)) {
                ++pattern;
                ++name;
            } else if (star != nullptr) {
                pattern = star + 1;
                name = ++starName;
            } else {
                return false;
            }
        }
        return *pattern == 0;
    }

    // A directory stream opens the entry: the test the entry must pass to count as a
    // directory, made relative to the listing so that no path is built.
    bool opensAsDirectory(DIR* listing, const char* name)
    {
        int fd = openat(dirfd(listing), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd == -1)
            return false;
        close(fd);
        return true;
    }

} // namespace

bool _fi_IsSeparator(wchar_t c) { return c == _fi_sep[0] || (_fi_sep_alt != nullptr && c == _fi_sep_alt[0]); }

_fi_split::_fi_split(const wchar_t* pattern)
{
    std::size_t length = std::wcslen(pattern);
    std::size_t separator = length;
    while (separator > 1 && !_fi_IsSeparator(pattern[separator - 1]))
        --separator;
    if (separator > 1) {
        directoryLength = separator - 1;
        proper = pattern + separator;
    } else if (length > 0 && _fi_IsSeparator(pattern[0])) {
        directoryLength = 1;
        proper = pattern + 1;
    } else {
        directoryLength = 0;
        proper = pattern;
    }
    std::size_t opened = directoryLength > 0 ? directoryLength : 1;
    fits = opened + 1 + std::wcslen(proper) + 1 <= _fi_buffer_chars;
}

_fi_priv_data::_fi_priv_data(const wchar_t* text)
    : dir(nullptr)
{
    _fi_split split(text);
    std::size_t opened = split.directoryLength;
    if (opened > 0)
        std::wmemcpy(buffer, text, opened);
    else
        buffer[opened++] = L'.';
    buffer[opened] = 0;
    pattern = buffer + opened + 1;
    std::wcscpy(pattern, split.proper);
}

_fi_priv_data* _fi_FindFirstFile(const wchar_t* pattern, _fi_find_data* data)
{
    if (!_fi_split(pattern).fits)
        return nullptr;
    auto handle = std::make_unique<_fi_priv_data>(pattern);
    Util::CuOwned<char> directory(CuPathDupSystem(handle->buffer));
    if (directory == nullptr || (handle->dir = opendir(directory.get())) == nullptr)
        return nullptr;
    if (_fi_FindNextFile(handle.get(), data) == 0) {
        closedir(handle->dir);
        return nullptr;
    }
    return handle.release();
}

int _fi_FindNextFile(_fi_priv_data* handle, _fi_find_data* data)
{
    while (const dirent* entry = readdir(handle->dir)) {
        wchar_t name[kEntryNameChars];
        if (!CuDirDecodeEntryName(entry->d_name, name) || !iswild(handle->pattern, name))
            continue;
        std::wcscpy(data->name, name);
        data->isDir = opensAsDirectory(handle->dir, entry->d_name) ? 1 : 0;
        return 1;
    }
    return 0;
}

int _fi_FindClose(_fi_priv_data* handle)
{
    closedir(handle->dir);
    delete handle;
    return 1;
}

} // namespace fwalk
