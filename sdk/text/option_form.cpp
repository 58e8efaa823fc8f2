// Building an option form: each entry's format, value pointers and doc string read from
// the entry list into a node; and freeing the nodes.
#include "text/option_form.h"

#include <cstdio>
#include <cwchar>
#include <string>

#include "core/formatted_output.h"
#include "core/memory.h"
#include "core/text_conversion.h"
#include "text/internal/option_form_steps.h"

ArgUsageProc sUsageProc = nullptr;

namespace {

const int kMaxCodes = 31;
const std::size_t kDocChars = 256;

bool isMarker(const void* word)
{
    return word == kArgFlag || word == kArgSubr || word == kArgSublist || word == kArgNop;
}

void reportMissing(const wchar_t* what, const wchar_t* after)
{
    CuFPrintf(stderr, L"bad arg call: missing %ls after %ls%ls%ls\n", what, L"\"", after, L"\"");
}

// Splits the format into name, label and flag, and reads the conversion codes of the
// name into codes and parammask.
bool readFormat(arg_form* node, const wchar_t* format)
{
    std::wstring whole = format;
    std::size_t colon = whole.rfind(L':');
    std::wstring name = whole.substr(0, colon);
    node->name = CuStrDup(name.c_str());
    if (colon != std::wstring::npos)
        node->label = CuStrDup(whole.c_str() + colon + 1);
    std::size_t flagLength = name[0] == L'-' ? name.find_first_of(L" %[") : 0;
    if (flagLength == std::wstring::npos)
        flagLength = name.size();
    node->flag = CuStrDup(name.substr(0, flagLength).c_str());
    if (node->name == nullptr || node->flag == nullptr
        || (colon != std::wstring::npos && node->label == nullptr))
        return false;

    std::wstring codes;
    for (std::size_t i = flagLength; i < name.size(); ++i) {
        wchar_t c = name[i];
        if (c == L' ')
            continue;
        if (c == L'[') {
            if (codes.size() <= kMaxCodes)
                node->parammask |= 1u << codes.size();
        } else if (c == L'%' && i + 1 < name.size()) {
            codes += name[++i];
        } else if (c == L']') {
            if (name.find_first_not_of(L" ]", i) != std::wstring::npos) {
                CuFPrintf(stderr, L"bad format (%ls), nothing allowed after ']'s\n", node->name);
                return false;
            }
            break;
        } else {
            CuFPrintf(stderr, L"arg: bad format string (%ls)\n", node->name);
            return false;
        }
    }
    if (codes.size() > kMaxCodes) {
        CuFPrintf(stderr, L"out of bits in parammask! too many params to %ls\n", node->flag);
        return false;
    }
    node->parammask |= 1u << codes.size();
    node->count = static_cast<std::int16_t>(codes.size());
    node->codes = CuStrDup(codes.c_str());
    if (node->count > 0) {
        node->kind = node->flag[0] != 0 ? kArgKindOption : kArgKindPositional;
        node->values = static_cast<void**>(CuCalloc(node->count, sizeof(void*)));
        if (node->values == nullptr)
            return false;
    }
    return node->codes != nullptr;
}

// Reads the value pointers and markers that follow the format, up to its doc string.
// A null word where a pointer belongs is the end of a list cut short: nothing is read
// past it.
bool readValues(arg_form* node, ArgEntryList& list, const wchar_t*& doc)
{
    int filled = 0;
    for (;;) {
        const void* word = va_arg(list.words, const void*);
        const wchar_t* misplaced = word == kArgFlag ? L"FLAG"
            : word == kArgSubr                      ? L"SUBR"
            : word == kArgSublist                   ? L"SUBLIST"
                                                    : nullptr;
        if (misplaced != nullptr && node->kind != 0) {
            CuFPrintf(stderr, L"arg: %ls doesn't belong in %ls paramlist\n", misplaced, node->name);
            return false;
        }
        if (word == kArgFlag) {
            void* target = va_arg(list.words, void*);
            node->values = static_cast<void**>(CuMalloc(sizeof(void*)));
            if (target == nullptr || node->values == nullptr)
                break;
            node->values[0] = target;
            node->kind = kArgKindFlag;
        } else if (word == kArgSubr) {
            node->subr = va_arg(list.words, ArgSubrProc);
            node->kind = kArgKindSubr;
            wchar_t* named = CuStrDup((std::wstring(node->name) + L" ...").c_str());
            CuFree(node->name);
            node->name = named;
            if (node->subr == nullptr || named == nullptr)
                break;
        } else if (word == kArgSublist) {
            node->sublist = va_arg(list.words, arg_form*);
            node->kind = kArgKindSublist;
            if (node->sublist == nullptr)
                break;
        } else if (word == kArgNop) {
            if (va_arg(list.words, const void*) == nullptr)
                break;
        } else if (word == nullptr) {
            break;
        } else if (filled < node->count) {
            node->values[filled++] = const_cast<void*>(word);
        } else {
            doc = static_cast<const wchar_t*>(word);
            break;
        }
    }
    if (node->kind == kArgKindSublist && node->flag[0] == 0) {
        CuFPrintf(stderr, L"arg: sublist must be given a flag name\n");
        return false;
    }
    if (node->kind == 0)
        node->kind = kArgKindDoc;
    if (doc == nullptr) {
        reportMissing(L"doc string", node->name != nullptr ? node->name : L"");
        return false;
    }
    return true;
}

// Steps over the argument of the printf conversion at percent, by the type that the
// conversion takes here: a double is one argument, as is a 64-bit long; a code that
// glibc does not know counts one word. "%D" and "%O" (a 32-bit long) are rewritten in
// format, the copy of the text that glibc formats, as glibc's "%d" and "%o". Returns
// the end of the conversion.
const wchar_t* stepOverArgument(const wchar_t* percent, ArgEntryList& list, wchar_t* format)
{
    const wchar_t* p = percent + 1;
    while (*p != 0 && std::wcschr(L"-+ #0", *p) != nullptr)
        ++p;
    for (int part = 0; part < 2; ++part) {
        if (*p == L'*') {
            va_arg(list.words, int);
            ++p;
        }
        while (*p >= L'0' && *p <= L'9')
            ++p;
        if (part == 1 || *p != L'.')
            break;
        ++p;
    }
    int longs = 0;
    bool longDouble = false;
    for (; *p != 0 && std::wcschr(L"hlLqjzt", *p) != nullptr; ++p) {
        longs += *p == L'q' ? 2 : (*p == L'l' || *p == L'j' || *p == L'z' || *p == L't') ? 1 : 0;
        longDouble = longDouble || *p == L'L';
    }
    wchar_t conversion = *p;
    if (conversion == L'D' || conversion == L'O')
        format[p - percent] = conversion == L'D' ? L'd' : L'o';
    if (conversion != 0 && std::wcschr(L"dioxXuDO", conversion) != nullptr) {
        if (longs >= 2)
            va_arg(list.words, long long);
        else if (longs == 1)
            va_arg(list.words, long);
        else
            va_arg(list.words, int);
    } else if (conversion == L'c' || conversion == L'C') {
        va_arg(list.words, int);
    } else if (conversion != 0 && std::wcschr(L"eEfFgGaA", conversion) != nullptr) {
        if (longDouble)
            va_arg(list.words, long double);
        else
            va_arg(list.words, double);
    } else if (conversion != L'%') {
        va_arg(list.words, const void*);
    }
    return conversion != 0 ? p + 1 : p;
}

// The doc as given, or formatted with the arguments that follow it in the list when it
// has conversions. The list is left at the word after those arguments.
wchar_t* readDoc(const wchar_t* doc, ArgEntryList& list)
{
    va_list formatArguments;
    va_copy(formatArguments, list.words);
    std::wstring format = doc;
    int conversions = 0;
    const wchar_t* p = doc;
    while (*p != 0) {
        if (*p != L'%') {
            ++p;
            continue;
        }
        if (p[1] == L'%') {
            p += 2;
            continue;
        }
        // The complaints keep their long-standing reading of a code: the character after
        // "-", "1" to "9", "." and one "h" or "l". So "%05d" is reported, yet formatted
        // and stepped over right.
        const wchar_t* code = p + 1;
        while (*code != 0 && std::wcschr(L"-123456789.", *code) != nullptr)
            ++code;
        if (*code == L'h' || *code == L'l')
            ++code;
        if (*code == 0) {
            CuFPrintf(stderr, L"arg: premature end of string in (%ls)\n", doc);
            break;
        }
        if (std::wcschr(L"DOXcdosxefg", *code) == nullptr)
            CuFPrintf(stderr, L"arg: unknown format code %%%lc in %ls\n", static_cast<wint_t>(*code), doc);
        ++conversions;
        p = stepOverArgument(p, list, format.data() + (p - doc));
    }
    wchar_t* result;
    if (conversions == 0) {
        result = CuStrDup(doc);
    } else {
        wchar_t buffer[kDocChars] = {};
        std::vswprintf(buffer, kDocChars, format.c_str(), formatArguments);
        // glibc leaves the buffer unterminated when the text is cut.
        buffer[kDocChars - 1] = 0;
        result = CuStrDup(buffer);
    }
    va_end(formatArguments);
    return result;
}

} // namespace

arg_form* arg_to_form1(ArgEntryList& list, bool& failed)
{
    failed = false;
    arg_form* first = nullptr;
    arg_form** link = &first;
    const wchar_t* previousDoc = L"";
    for (;;) {
        const void* word = va_arg(list.words, const void*);
        if (word == nullptr)
            return first;
        if (word == kArgNop) {
            // The usage procedure starts the list afresh.
            sUsageProc = va_arg(list.words, ArgUsageProc);
            kill_form(first);
            first = nullptr;
            link = &first;
            if (sUsageProc == nullptr)
                return nullptr;
            continue;
        }
        if (isMarker(word)) {
            reportMissing(L"format string", previousDoc);
            break;
        }
        arg_form* node = static_cast<arg_form*>(CuCalloc(1, sizeof(arg_form)));
        if (node == nullptr)
            break;
        *link = node;
        link = &node->next;
        const wchar_t* doc = nullptr;
        if (!readFormat(node, static_cast<const wchar_t*>(word)) || !readValues(node, list, doc))
            break;
        node->doc = readDoc(doc, list);
        if (node->doc == nullptr)
            break;
        previousDoc = doc;
    }
    kill_form(first);
    failed = true;
    return nullptr;
}

void kill_form(arg_form* form)
{
    while (form != nullptr) {
        arg_form* next = form->next;
        CuFree(form->name);
        CuFree(form->label);
        CuFree(form->values);
        CuFree(form->flag);
        CuFree(form->codes);
        CuFree(form->doc);
        CuFree(form);
        form = next;
    }
}

arg_form* CuArgParse2Init(CuULong, va_list entries)
{
    ArgEntryList list;
    va_copy(list.words, entries);
    bool failed;
    arg_form* form = arg_to_form1(list, failed);
    va_end(list.words);
    return form;
}

arg_form* CuArgParse2Init(CuULong unused, ...)
{
    ArgEntryList list;
    va_start(list.words, unused);
    bool failed;
    arg_form* form = arg_to_form1(list, failed);
    va_end(list.words);
    return form;
}

arg_form* CuArgParse2Init(CuULong, std::nullptr_t) { return nullptr; }

void CuArgParse2Dispose(arg_form* form) { kill_form(form); }
