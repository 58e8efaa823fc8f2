// The option-form parser: a program declares its command line as a list of format
// strings, value pointers and doc strings, parses wide words against it, prints its usage.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/long32.h"

// Collects free-standing words: the count and that many words. The result is not used.
typedef int (*ArgSubrProc)(int count, wchar_t** words);
// Shows the usage when a lone "-" matches no flag.
typedef void (*ArgUsageProc)();

enum : std::int16_t {
    kArgKindPositional = 1,
    kArgKindFlag = 2,
    kArgKindOption = 3,
    kArgKindSubr = 4,
    kArgKindSublist = 5,
    kArgKindDoc = 6,
};

// Markers stand in the entry list where a format or a value pointer could. They pass
// through "..." beside pointers, so they are pointer-sized and told from strings by
// their full value.
// After a format: the int that a parse sets to 1 when the flag is given.
inline void* const kArgFlag = reinterpret_cast<void*>(std::uintptr_t { 0x80000001 });
// After a format: the ArgSubrProc that collects the words.
inline void* const kArgSubr = reinterpret_cast<void*>(std::uintptr_t { 0x80000002 });
// After a format: the nested form, which the sublist does not own.
inline void* const kArgSublist = reinterpret_cast<void*>(std::uintptr_t { 0x80000003 });
// After a format: one word, skipped. In place of a format: the ArgUsageProc, kept for
// every form; entries before it are not part of the form.
inline void* const kArgNop = reinterpret_cast<void*>(std::uintptr_t { 0x80000004 });

// A "%s" value is copied into the caller's buffer, which must hold this many wide
// characters (the terminator included); a longer word is a bad value.
const std::size_t kArgStringChars = 256;

// One entry of a form. The strings and arrays belong to the node.
struct arg_form {
    arg_form* next;
    wchar_t* name; // the format before its last ':'; " ..." appended for kArgSubr
    wchar_t* label; // the format after its last ':', or null
    wchar_t* flag; // "-name" up to the first blank, '%' or '['; else empty
    wchar_t* codes; // the conversion codes, in order
    wchar_t* doc; // formatted when it had conversions
    std::int16_t kind;
    std::int16_t count; // number of codes, 0 to 31
    std::uint32_t parammask; // bit k: a list of exactly k values is acceptable
    void** values; // one per code; the int of a kArgFlag entry; else null
    ArgSubrProc subr;
    arg_form* sublist;
    std::int16_t uses; // times met in the current parse
};

// Not 0: a flag or option given more than once is reported.
extern int arg_warning;
// Width of the usage column before the doc text.
extern int arg_doccol;
// Not 0: trace lines go to standard error.
extern int arg_debug;
// Not null: asked about every value word, with its entry, before the word is converted.
// A word it refuses is converted by nothing: the entry's variables keep what they held
// and the parse goes on, for the caller to report the word once the parse is done. The
// words of a kArgSubr entry are handed over, never asked about.
extern bool (*arg_value_refused)(const arg_form* entry, const wchar_t* word);

// The entries follow the unused first argument and end with nullptr. Returns the first
// node, or null after a diagnostic on standard error (or for an empty list).
arg_form* CuArgParse2Init(CuULong unused, ...) __attribute__((sentinel));
arg_form* CuArgParse2Init(CuULong unused, va_list entries);
// The empty entry list: without this, nullptr would be taken for a va_list.
arg_form* CuArgParse2Init(CuULong unused, std::nullptr_t);

// Parses words 1 to count-1 (word 0 names the program) and stores the values in the
// caller's variables. Groups are packed in place: the vector keeps every pointer once.
// A "%S" variable holds null or a CuMalloc copy, which a later value frees. A numeric
// value is bad when the evaluator complained about any part of it.
// Returns 0, -2 for a bad value, -3 for too few values or a missing required word,
// -4 for an unrecognised, ambiguous or extra word. Diagnostics go to standard error.
int CuArgParse2(int count, wchar_t** words, arg_form* form);

// The usage listing, on standard error.
void CuArgParse2PrintUsage(arg_form* form);

// Frees the nodes, not the nested forms nor what was stored in the caller's variables.
void CuArgParse2Dispose(arg_form* form);

// The parser's complaint about a bad value of flag, on standard error: for a check of a
// value that the caller makes once the parse has stored it.
void CuArgParse2ReportBadValue(const wchar_t* flag);
