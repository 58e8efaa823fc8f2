// The option-form parser: a form built from its entry list, the word loop with its
// flag lookup, groups and value conversions, and the usage listing.
#include "text/option_form.h"

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "core/formatted_output.h"
#include "core/memory.h"
#include "core/text_conversion.h"
#include "core/wide_runtime.h"
#include "text/expression.h"
#include "text/internal/option_form_steps.h"

int arg_warning = 1;
int arg_doccol = 24;
int arg_debug = 0;

namespace {

int sCanAbbrev = 1;
ArgUsageProc sUsageProc = nullptr;
// During a parse, the node from which the next positional entry is sought.
arg_form* regf = nullptr;
const wchar_t* const bar = L"==================================================\n";
// The scanf format of a code outside the library's own; its second character is the code.
wchar_t str[] = L"%X";

const int kMaxCodes = 31;
const std::size_t kDocChars = 256;
const int kGroupedWordsLimit = 999;

bool isMarker(const void* word)
{
    return word == kArgFlag || word == kArgSubr || word == kArgSublist || word == kArgNop;
}

// A negative number, "--name" and "-(1)" are values; "-", "-{" and "-}" are flag words.
bool isFlagWord(const wchar_t* word)
{
    if (word[0] != L'-')
        return false;
    wchar_t second = word[1];
    return second == 0 || std::wcschr(L"0123456789.-+(", second) == nullptr;
}

// ---- Building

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

// ---- Parsing

std::wstring fill_it(const arg_form* node)
{
    std::wstring text = node->name;
    std::size_t percent = text.find(L'%');
    if (node->label != nullptr && percent != std::wstring::npos)
        text.replace(percent, 2, node->label);
    return text;
}

void arg_init(arg_form* form)
{
    for (arg_form* node = form; node != nullptr; node = node->next) {
        if (node->kind == kArgKindSublist) {
            arg_init(node->sublist);
            continue;
        }
        node->uses = 0;
        if (node->kind == kArgKindFlag)
            *static_cast<int*>(node->values[0]) = 0;
    }
}

// The node whose flag is word, else the first whose flag word begins (counted in
// prefixes when it is given); nested forms are searched too. Entries that take no
// words are passed over when forWords is set.
arg_form* arg_find_flag(const wchar_t* word, arg_form* form, int* prefixes, bool forWords)
{
    std::size_t length = std::wcslen(word);
    arg_form* remembered = nullptr;
    for (arg_form* node = form; node != nullptr; node = node->next) {
        if (node->kind == kArgKindPositional || node->kind == kArgKindDoc)
            continue;
        if (forWords && node->kind == kArgKindFlag)
            continue;
        if (wcsicmp(node->flag, word) == 0)
            return node;
        if (prefixes != nullptr && wcsnicmp(word, node->flag, length) == 0) {
            ++*prefixes;
            if (remembered == nullptr)
                remembered = node;
        }
        if (node->kind == kArgKindSublist) {
            arg_form* inner = arg_find_flag(word, node->sublist, prefixes, forWords);
            if (inner != nullptr && (prefixes == nullptr || wcsicmp(inner->flag, word) == 0))
                return inner;
            if (remembered == nullptr)
                remembered = inner;
        }
    }
    return remembered;
}

void reportBadParam(const arg_form* node) { CuArgParse2ReportBadValue(node->flag); }

// Converts the first values of words into the node's variables, in order.
int scan(int n, wchar_t** words, arg_form* node)
{
    int k = n < node->count ? n : node->count;
    if ((node->parammask & (1u << k)) == 0) {
        CuFPrintf(stderr, L"you can't give %ls just %d params\n", node->name, k);
        return -3;
    }
    for (int i = 0; i < k; ++i) {
        const wchar_t* word = words[i];
        void* target = node->values[i];
        switch (node->codes[i]) {
        // A value the evaluator complained about anywhere is refused, not taken in
        // part: "30days" must not mean 30 days, nor "0x" or "(((((" an age of 0.
        case L'd':
            *static_cast<int*>(target) = CuNumExprEvalAsInt(word);
            if (expr_error != 0) {
                reportBadParam(node);
                return -2;
            }
            break;
        case L'D':
            *static_cast<CuLong*>(target) = CuNumExprEvalAsLong(word);
            if (expr_error != 0) {
                reportBadParam(node);
                return -2;
            }
            break;
        case L'F':
        case L'f': {
            double value = CuNumExprEval(word);
            if (expr_error != 0) {
                reportBadParam(node);
                return -2;
            }
            if (node->codes[i] == L'F')
                *static_cast<double*>(target) = value;
            else
                *static_cast<float*>(target) = static_cast<float>(value);
            break;
        }
        case L'S': {
            // The variable owns its copy: a value given twice frees the earlier one.
            wchar_t** owned = static_cast<wchar_t**>(target);
            CuFree(*owned);
            *owned = CuStrDup(word);
            break;
        }
        case L's':
            if (std::wcslen(word) >= kArgStringChars) {
                reportBadParam(node);
                return -2;
            }
            std::wcscpy(static_cast<wchar_t*>(target), word);
            break;
        default: {
            str[1] = node->codes[i];
            char* narrowWord = CuStrDup8(word);
            char* narrowFormat = CuStrDup8(str);
            int read = narrowWord != nullptr && narrowFormat != nullptr
                ? std::sscanf(narrowWord, narrowFormat, target)
                : 0;
            CuFree(narrowWord);
            CuFree(narrowFormat);
            if (read != 1) {
                CuFPrintf(stderr, L"bad %ls param: \"%ls\" doesn't match %ls\n", node->flag, word, str);
                return -2;
            }
        }
        }
    }
    return 0;
}

void printWords(const wchar_t* const* words, int from, int to)
{
    for (int i = from; i < to; ++i)
        CuFPrintf(stderr, L"%ls ", words[i]);
    CuFPrintf(stderr, L"\n");
}

// Collects the node's words from words[start] on (left of them remain) and hands them
// to the node. Returns the number of words consumed, or a negative parse result.
int arg_do(int left, wchar_t** words, int start, arg_form* node)
{
    if (arg_debug) {
        CuFPrintf(stderr, L"%ls: ", L"  arg_do");
        printWords(words, start, start + left);
    }
    if (node->kind == kArgKindFlag || node->kind == kArgKindOption) {
        ++node->uses;
        if (node->uses > 1 && arg_warning)
            CuFPrintf(stderr, L"warning: more than one %ls flag in arglist\n", node->flag);
    }
    int limit
        = node->kind == kArgKindSubr || node->kind == kArgKindSublist ? kGroupedWordsLimit : node->count;

    // The collected words move up over the dropped group words, which go after them:
    // the vector keeps every pointer once, so its owner can still free each word.
    wchar_t** collected = words + start;
    int kept = 0;
    std::vector<wchar_t*> dropped;
    int consumed = 0;
    int depth = 0;
    while (consumed < left && (depth > 0 || consumed < limit)) {
        wchar_t* word = collected[consumed];
        bool keep;
        if (wcsicmp(word, L"-{") == 0) {
            keep = depth++ > 0;
        } else if (wcsicmp(word, L"-}") == 0) {
            if (depth == 0)
                CuFPrintf(stderr, L"ignoring spurious -}\n");
            else
                --depth;
            keep = depth > 0;
        } else if (depth == 0 && isFlagWord(word)) {
            break;
        } else {
            keep = true;
        }
        if (keep)
            collected[kept++] = word;
        else
            dropped.push_back(word);
        ++consumed;
    }
    for (std::size_t i = 0; i < dropped.size(); ++i)
        collected[kept + i] = dropped[i];

    if (arg_debug) {
        CuFPrintf(stderr, L"    %ls: requested %d, got %d args: ",
            node->kind == kArgKindPositional ? node->name : node->flag, limit, kept);
        printWords(collected, 0, kept);
    }
    switch (node->kind) {
    case kArgKindSubr:
        node->subr(kept, collected);
        break;
    case kArgKindSublist:
        // The flag word as typed stands in the program-name slot.
        CuArgParse2(kept + 1, collected - 1, node->sublist);
        break;
    case kArgKindFlag:
        *static_cast<int*>(node->values[0]) = 1;
        break;
    default: {
        int result = scan(kept, collected, node);
        if (result != 0)
            return result;
        if (kept > node->count) {
            int unused = kept - node->count;
            CuFPrintf(stderr, L"warning: %d unused arg%ls to %ls: ", unused, unused > 1 ? L"s" : L"",
                collected[-1]);
            printWords(collected, node->count, kept);
        }
    }
    }
    return consumed;
}

// The next positional entry from regf on; regf moves past it.
arg_form* nextPositional()
{
    arg_form* node = regf;
    while (node != nullptr && node->kind != kArgKindPositional)
        node = node->next;
    regf = node != nullptr ? node->next : nullptr;
    return node;
}

void arg_form_print(arg_form* form)
{
    for (arg_form* node = form; node != nullptr; node = node->next) {
        if (node->kind != kArgKindDoc || node->name[0] != 0) {
            std::wstring text = fill_it(node);
            std::wstring line = L"  " + text;
            std::size_t column = arg_doccol > 0 ? static_cast<std::size_t>(arg_doccol) : 0;
            if (text.size() >= column)
                line += L"\n" + std::wstring(column, L' ');
            else
                line.append(column - text.size(), L' ');
            CuFPrintf(stderr, L"%ls", line.c_str());
        }
        CuFPrintf(stderr, L"%ls\n", node->doc);
        if (arg_debug) {
            CuFPrintf(stderr, L"   %d (%ls) [%ls][%ls]%x (%ls)\n", static_cast<int>(node->kind), node->name,
                node->flag, node->codes, static_cast<unsigned>(node->parammask), node->doc);
        }
        if (node->kind == kArgKindSublist) {
            CuFPrintf(stderr, L"%ls", bar);
            arg_form_print(node->sublist);
            CuFPrintf(stderr, L"%ls", bar);
        }
    }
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

arg_form* CuArgFormBeginParse(arg_form* form)
{
    arg_form* outer = regf;
    regf = form;
    arg_init(form);
    return outer;
}

int CuArgFormEndParse(int result, arg_form* outer)
{
    if (result == 0) {
        for (arg_form* node = regf; node != nullptr; node = node->next) {
            if (node->kind == kArgKindPositional && (node->parammask & 1u) == 0) {
                CuFPrintf(stderr, L"required arg %ls (%ls) not supplied\n", fill_it(node).c_str(), node->doc);
                result = -3;
                break;
            }
        }
    }
    regf = outer;
    return result;
}

int arg_parse_form1(int count, wchar_t** words, arg_form* form)
{
    for (int i = 1; i < count;) {
        wchar_t* word = words[i];
        if (arg_debug)
            CuFPrintf(stderr, L"arg %d: (%ls)\n", i, word);
        if (isFlagWord(word)) {
            int prefixes = 0;
            arg_form* node = arg_find_flag(word, form, sCanAbbrev ? &prefixes : nullptr, false);
            if (node == nullptr) {
                if (std::wcscmp(word, L"-") != 0)
                    CuFPrintf(stderr, L"unrecognized arg: %ls\n", word);
                else if (sUsageProc != nullptr)
                    sUsageProc();
                else
                    arg_form_print(form);
                return -4;
            }
            // An exact name is taken even when it also begins flags listed before it.
            if (prefixes >= 2 && wcsicmp(node->flag, word) != 0) {
                CuFPrintf(stderr, L"ambiguous arg: %ls\n", word);
                return -4;
            }
            int consumed = arg_do(count - i - 1, words, i + 1, node);
            if (consumed < 0)
                return consumed;
            i += 1 + consumed;
        } else {
            arg_form* node = nextPositional();
            // A flag entry takes no words: as the taker of free words it would never
            // move the loop on.
            if (node == nullptr)
                node = arg_find_flag(L"", form, nullptr, true);
            if (node == nullptr) {
                CuFPrintf(stderr, L"extra arg: %ls\n", word);
                return -4;
            }
            int consumed = arg_do(count - i, words, i, node);
            if (consumed < 0)
                return consumed;
            i += consumed;
        }
    }
    return 0;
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

int CuArgParse2(int count, wchar_t** words, arg_form* form)
{
    arg_form* outer = CuArgFormBeginParse(form);
    return CuArgFormEndParse(arg_parse_form1(count, words, form), outer);
}

void CuArgParse2PrintUsage(arg_form* form) { arg_form_print(form); }

void CuArgParse2Dispose(arg_form* form) { kill_form(form); }

void CuArgParse2ReportBadValue(const wchar_t* flag) { CuFPrintf(stderr, L"bad %ls param\n", flag); }
