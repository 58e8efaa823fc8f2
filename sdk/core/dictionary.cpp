// The dictionary is a std::map in a CuMalloc block; allocation failures inside the map
// are caught here, since the Cu functions report and never throw.
#include "core/dictionary.h"

#include <cwchar>
#include <map>
#include <new>
#include <string>

#include "core/formatted_output.h"
#include "core/memory.h"
#include "core/wide_runtime.h"

namespace {

struct TestCaseLess {
    bool caseInsensitive;

    bool operator()(const std::wstring& a, const std::wstring& b) const
    {
        return (caseInsensitive ? wcsicmp(a.c_str(), b.c_str()) : std::wcscmp(a.c_str(), b.c_str())) < 0;
    }
};

typedef std::map<std::wstring, std::wstring, TestCaseLess> Entries;

} // namespace

struct CuDict {
    explicit CuDict(bool caseInsensitive)
        : entries(TestCaseLess { caseInsensitive })
    {
    }

    Entries entries;
    CuDict* subordinate = nullptr;
    // The copy of the subordinate chain that CuDictCopy made for this dictionary. No
    // call hands it out, so no caller could kill it: it goes with this dictionary.
    CuDict* copiedChain = nullptr;
};

CuDict* CuDictNew(CuLong caseInsensitive)
{
    void* block = CuMalloc(sizeof(CuDict));
    if (block == nullptr)
        return nullptr;
    return new (block) CuDict(caseInsensitive != 0);
}

void CuDictKill(CuDict* dict)
{
    if (dict == nullptr)
        return;
    CuDictKill(dict->copiedChain);
    dict->~CuDict();
    CuFree(dict);
}

void CuDictClear(CuDict* dict)
{
    if (dict != nullptr)
        dict->entries.clear();
}

CuLong CuDictGetSize(CuDict* dict) { return dict == nullptr ? 0 : static_cast<CuLong>(dict->entries.size()); }

void CuDictSet(CuDict* dict, const wchar_t* key, const wchar_t* value)
{
    if (dict == nullptr || key == nullptr || value == nullptr)
        return;
    try {
        std::wstring copy = value;
        auto found = dict->entries.find(key);
        if (found != dict->entries.end())
            found->second.swap(copy);
        else
            dict->entries.emplace(key, std::move(copy));
    } catch (const std::bad_alloc&) {
    }
}

void CuDictSetS32(CuDict* dict, const wchar_t* key, CuLong value)
{
    wchar_t text[32];
    CuSPrintf(text, 32, L"%d", static_cast<int>(value));
    CuDictSet(dict, key, text);
}

void CuDictSetDouble(CuDict* dict, const wchar_t* key, double value)
{
    // "%f" of a large value has hundreds of digits: a fixed scratch would cut them off.
    try {
        std::wstring text;
        CuSPrintf(text, L"%f", value);
        CuDictSet(dict, key, text.c_str());
    } catch (const std::bad_alloc&) {
    }
}

const wchar_t* CuDictGetD(CuDict* dict, const wchar_t* key, const wchar_t* dflt)
{
    if (key == nullptr)
        return dflt;
    try {
        std::wstring wanted = key;
        for (; dict != nullptr; dict = dict->subordinate) {
            auto found = dict->entries.find(wanted);
            if (found != dict->entries.end())
                return found->second.c_str();
        }
    } catch (const std::bad_alloc&) {
    }
    return dflt;
}

const wchar_t* CuDictGet(CuDict* dict, const wchar_t* key) { return CuDictGetD(dict, key, nullptr); }

void CuDictEnumerate(CuDict* dict, CuDictEnumProc fn, void* user)
{
    if (dict == nullptr || fn == nullptr)
        return;
    for (const auto& [key, value] : dict->entries)
        fn(key.c_str(), value.c_str(), user);
}

void CuDictEnumerateAll(CuDict* dict, CuDictEnumProc fn, void* user)
{
    for (; dict != nullptr; dict = dict->subordinate)
        CuDictEnumerate(dict, fn, user);
}

CuDict* CuDictCopy(CuDict* dict)
{
    if (dict == nullptr)
        return nullptr;
    CuDict* copy = CuDictNew(dict->entries.key_comp().caseInsensitive);
    if (copy == nullptr)
        return nullptr;
    try {
        copy->entries = dict->entries;
    } catch (const std::bad_alloc&) {
        CuDictKill(copy);
        return nullptr;
    }
    if (dict->subordinate != nullptr) {
        copy->copiedChain = CuDictCopy(dict->subordinate);
        if (copy->copiedChain == nullptr) {
            CuDictKill(copy);
            return nullptr;
        }
        copy->subordinate = copy->copiedChain;
    }
    return copy;
}

void CuDictSetSubordinate(CuDict* dict, CuDict* sub)
{
    if (dict == nullptr)
        return;
    // A chain that led back to dict would make every lookup of a missing key and every
    // copy go round for ever. The chains are free of loops, so this walk ends.
    for (CuDict* member = sub; member != nullptr; member = member->subordinate)
        if (member == dict)
            return;
    dict->subordinate = sub;
}
