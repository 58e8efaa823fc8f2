// Parsing words against an option form: the word loop with its flag lookup, groups and
// value conversions.
#include "text/option_form.h"

#include <cstdio>
#include <cwchar>
#include <vector>

#include "core/formatted_output.h"
#include "core/memory.h"
#include "core/text_conversion.h"
#include "core/wide_runtime.h"
#include "text/expression.h"
#include "text/internal/option_form_steps.h"
#include "text/shown_text.h"

int arg_warning = 1;
int arg_debug = 0;
bool (*arg_value_refused)(const arg_form* entry, const wchar_t* word) = nullptr;

namespace {

int sCanAbbrev = 1;
// During a parse, the node from which the next positional entry is sought.
arg_form* regf = nullptr;
// The scanf format of a code outside the library's own; its second character is the code.
wchar_t str[] = L"%X";

const int kGroupedWordsLimit = 999;

// A negative number, "--name" and "-(1)" are values; "-", "-{" and "-}" are flag words.
bool isFlagWord(const wchar_t* word)
{
    if (word[0] != L'-')
        return false;
    wchar_t second = word[1];
    return second == 0 || std::wcschr(L"0123456789.-+(", second) == nullptr;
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
        if (arg_value_refused != nullptr && arg_value_refused(node, word))
            continue;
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
                CuFPrintf(stderr, L"bad %ls param: \"%ls\" doesn't match %ls\n", node->flag,
                    CuShownText(word).c_str(), str);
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
        CuFPrintf(stderr, L"%ls ", CuShownText(words[i]).c_str());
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
                CuShownText(collected[-1]).c_str());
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

} // namespace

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
            CuFPrintf(stderr, L"arg %d: (%ls)\n", i, CuShownText(word).c_str());
        if (isFlagWord(word)) {
            int prefixes = 0;
            arg_form* node = arg_find_flag(word, form, sCanAbbrev ? &prefixes : nullptr, false);
            if (node == nullptr) {
                if (std::wcscmp(word, L"-") != 0)
                    CuFPrintf(stderr, L"unrecognized arg: %ls\n", CuShownText(word).c_str());
                else if (sUsageProc != nullptr)
                    sUsageProc();
                else
                    CuArgParse2PrintUsage(form);
                return -4;
            }
            // An exact name is taken even when it also begins flags listed before it.
            if (prefixes >= 2 && wcsicmp(node->flag, word) != 0) {
                CuFPrintf(stderr, L"ambiguous arg: %ls\n", CuShownText(word).c_str());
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
                CuFPrintf(stderr, L"extra arg: %ls\n", CuShownText(word).c_str());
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

int CuArgParse2(int count, wchar_t** words, arg_form* form)
{
    arg_form* outer = CuArgFormBeginParse(form);
    return CuArgFormEndParse(arg_parse_form1(count, words, form), outer);
}

void CuArgParse2ReportBadValue(const wchar_t* flag) { CuFPrintf(stderr, L"bad %ls param\n", flag); }
