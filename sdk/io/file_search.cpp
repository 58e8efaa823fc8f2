// The file search's handles: the entries the walk collected, kept in a list and handed
// out one at a time, and the parts of the current one.
#include "io/file_search.h"

#include <cwchar>

#include "core/memory.h"
#include "core/owned_buffer.h"
#include "core/path_components.h"
#include "core/singly_linked_list.h"
#include "core/system_path.h"
#include "io/internal/search_walk.h"

// The search's state: the list owns every collected text, the iterator walks it once, and current
// points at one of the list's own texts, so a text stays valid until the record is freed.
struct CuFindRecord {
    CuSList* list; // of wide texts made by CuStrDup16
    CuSListIterator* iterator;
    wchar_t* current; // NULL past the end
};

namespace {

// Frees one entry text as the list is killed; the zeroing touches only this local copy of the
// pointer.
void killProc(void* entry) { CuFreeAndZero(&entry); }

// CuFindFirstFile calls this on records whose iterator, and possibly list, was never made.
void freeRecord(CuFindRecord* record)
{
    if (record == nullptr)
        return;
    CuSListKillIterator(record->iterator);
    CuSListKill(record->list, killProc);
    CuFree(record);
}

// Copies length characters and a terminator into out, or into a new CuMalloc block of length + 1
// characters when out is NULL; NULL only when that allocation fails.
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
    // CuCalloc zeroes the record, so iterator and current start NULL before any failure path
    // reaches freeRecord.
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
    // On failure the partly filled list is freed together with the texts already in it.
    if (!CuFindCollect(
            record->list, directoryBytes.get(), patternBytes.get(), recurse != 0, directoriesOnly != 0)) {
        freeRecord(record);
        *handle = nullptr;
        return 0;
    }
    record->iterator = CuSListNewIterator(record->list);
    // An empty result counts as nothing found, so a handle returned with 1 always has a current
    // entry.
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
    // Past the end current stays NULL, so every getter then returns NULL.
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
    // Only the last '.' of the last component counts: "a.b.c" gives "a.b", and ".profile" gives an
    // empty name.
    const wchar_t* dot = std::wcsrchr(component, L'.');
    return giveText(
        component, dot != nullptr ? static_cast<std::size_t>(dot - component) : std::wcslen(component), out);
}

wchar_t* CuFindGetExtension(CuFindHandle handle, wchar_t* out)
{
    if (handle == nullptr || handle->current == nullptr)
        return nullptr;
    const wchar_t* dot = std::wcsrchr(lastComponent(handle), L'.');
    // The extension keeps its dot ("a.txt" gives ".txt"); without one the empty text is still
    // returned, in a new block when out is NULL.
    return dot != nullptr ? giveText(dot, std::wcslen(dot), out) : giveText(L"", 0, out);
}
