// File search over descriptors: each directory is read through openat and fdopendir and
// its entries examined with fstatat, so the search needs no current directory of its
// own and leaves the process's alone.
#include "io/file_search.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/memory.h"
#include "core/owned_buffer.h"
#include "core/path_components.h"
#include "core/singly_linked_list.h"
#include "core/system_path.h"
#include "core/text_conversion.h"
#include "io/internal/entry_name.h"

struct CuFindRecord {
    CuSList* list; // of wide texts made by CuStrDup16
    CuSListIterator* iterator;
    wchar_t* current; // NULL past the end
};

namespace {

// A directory being read and those it lies in.
struct Ancestor {
    dev_t device;
    ino_t inode;
    const Ancestor* outer;
};

bool isAmong(const struct stat& status, const Ancestor* ancestors)
{
    for (; ancestors != nullptr; ancestors = ancestors->outer)
        if (ancestors->device == status.st_dev && ancestors->inode == status.st_ino)
            return true;
    return false;
}

struct Search {
    CuSList* list;
    const char* pattern;
    bool recurse;
    bool directoriesOnly;
};

void add(const Search& search, const std::string& directory, const char* name)
{
    wchar_t decoded[kEntryNameChars];
    if (!CuDirDecodeEntryName(name, decoded))
        return;
    std::string path = directory == "/" ? "/" : directory + "/";
    path += name;
    wchar_t* entry = CuStrDup16(path.c_str(), 0);
    // A resolved directory that is not UTF-8 decodes to the empty text, which names no
    // entry.
    if (entry != nullptr && entry[0] == 0)
        CuFreeZ(&entry);
    if (entry != nullptr)
        CuSListAppend(search.list, entry);
}

// Collects from the open directory fd (which this takes over) whose absolute path, with
// links resolved, is given.
void collectDirectory(const Search& search, int fd, const std::string& directory, const Ancestor* ancestors)
{
    DIR* stream = fdopendir(fd);
    if (stream == nullptr) {
        close(fd);
        return;
    }
    while (const dirent* entry = readdir(stream)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat status;
        if (fstatat(dirfd(stream), name, &status, 0) != 0)
            continue;
        if (S_ISREG(status.st_mode)) {
            if (!search.directoriesOnly && fnmatch(search.pattern, name, 0) == 0)
                add(search, directory, name);
        } else if (S_ISDIR(status.st_mode)) {
            if (search.directoriesOnly) {
                add(search, directory, name);
            } else if (search.recurse && !isAmong(status, ancestors)) {
                int inner = openat(dirfd(stream), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                std::string joined = (directory == "/" ? "" : directory) + "/" + name;
                Util::CuOwned<char> resolved(realpath(joined.c_str(), nullptr));
                Ancestor self { status.st_dev, status.st_ino, ancestors };
                if (inner != -1 && resolved != nullptr)
                    collectDirectory(search, inner, resolved.get(), &self);
                else if (inner != -1)
                    close(inner);
            }
        }
    }
    closedir(stream);
}

void killProc(void* entry) { CuFreeAndZero(&entry); }

void freeRecord(CuFindRecord* record)
{
    if (record == nullptr)
        return;
    CuSListKillIterator(record->iterator);
    CuSListKill(record->list, killProc);
    CuFree(record);
}

wchar_t* giveText(const wchar_t* text, std::size_t length, wchar_t* out)
{
    if (out == nullptr && (out = static_cast<wchar_t*>(CuMalloc((length + 1) * sizeof(wchar_t)))) == nullptr)
        return nullptr;
    std::wmemcpy(out, text, length);
    out[length] = 0;
    return out;
}

// The last component of the current entry, which holds no '/' of its own.
const wchar_t* lastComponent(CuFindHandle handle)
{
    const wchar_t* slash = std::wcsrchr(handle->current, L'/');
    return slash != nullptr ? slash + 1 : handle->current;
}

} // namespace

int CuFindFirstFile(
    CuFindHandle* handle, const wchar_t* directory, const wchar_t* pattern, int recurse, int directoriesOnly)
{
    auto* record = static_cast<CuFindRecord*>(CuCalloc(1, sizeof(CuFindRecord)));
    if (record != nullptr)
        record->list = CuSListNew();
    Util::CuOwned<char> directoryBytes(CuPathDupSystem(directory));
    Util::CuOwned<char> patternBytes(CuPathDupSystem(pattern));
    if (record == nullptr || record->list == nullptr || directoryBytes == nullptr
        || patternBytes == nullptr) {
        freeRecord(record);
        *handle = nullptr;
        return 0;
    }
    int fd = open(directoryBytes.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Util::CuOwned<char> resolved(realpath(directoryBytes.get(), nullptr));
    struct stat status;
    if (fd != -1 && resolved != nullptr && fstat(fd, &status) == 0) {
        Search search { record->list, patternBytes.get(), recurse != 0, directoriesOnly != 0 };
        Ancestor self { status.st_dev, status.st_ino, nullptr };
        collectDirectory(search, fd, resolved.get(), &self);
    } else if (fd != -1) {
        close(fd);
    }
    record->iterator = CuSListNewIterator(record->list);
    record->current = static_cast<wchar_t*>(CuSListGetNext(record->iterator));
    if (record->current == nullptr) {
        freeRecord(record);
        *handle = nullptr;
        return 0;
    }
    *handle = record;
    return 1;
}

int CuFindNextFile(CuFindHandle* handle)
{
    if (handle == nullptr || *handle == nullptr)
        return 0;
    (*handle)->current = static_cast<wchar_t*>(CuSListGetNext((*handle)->iterator));
    return (*handle)->current != nullptr ? 1 : 0;
}

void CuFindClose(CuFindHandle* handle)
{
    if (handle == nullptr)
        return;
    freeRecord(*handle);
    *handle = nullptr;
}

wchar_t* CuFindGetPathNameExtension(CuFindHandle handle, wchar_t* out)
{
    if (handle == nullptr || handle->current == nullptr)
        return nullptr;
    return giveText(handle->current, std::wcslen(handle->current), out);
}

wchar_t* CuFindGetPath(CuFindHandle handle, wchar_t* out)
{
    if (handle == nullptr || handle->current == nullptr)
        return nullptr;
    return CuDirname(out, handle->current, 0);
}

wchar_t* CuFindGetNameExtension(CuFindHandle handle, wchar_t* out)
{
    if (handle == nullptr || handle->current == nullptr)
        return nullptr;
    return CuBasename(out, handle->current, 0);
}

wchar_t* CuFindGetName(CuFindHandle handle, wchar_t* out)
{
    if (handle == nullptr || handle->current == nullptr)
        return nullptr;
    const wchar_t* component = lastComponent(handle);
    const wchar_t* dot = std::wcsrchr(component, L'.');
    return giveText(
        component, dot != nullptr ? static_cast<std::size_t>(dot - component) : std::wcslen(component), out);
}

wchar_t* CuFindGetExtension(CuFindHandle handle, wchar_t* out)
{
    if (handle == nullptr || handle->current == nullptr)
        return nullptr;
    const wchar_t* dot = std::wcsrchr(lastComponent(handle), L'.');
    return dot != nullptr ? giveText(dot, std::wcslen(dot), out) : giveText(L"", 0, out);
}
