// Tests of the option-form parser: one table of command lines against a few forms (the
// result, the values stored, what reached standard error and output), the in-place
// packing of groups, the values a caller refuses, the building of forms and the usage
// listings byte for byte.
#include "text/option_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <vector>

#include "core/memory.h"
#include "core/text_conversion.h"
#include "support/captured_output.h"

namespace {

using fixture::captured;
using fixture::CapturedOutput;

// Keeps only the low byte of each wide character, so it reproduces ASCII text alone; the words,
// flags and labels these tests pass through it are all ASCII.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The caller's variables that the forms store into; -1 and null stand for untouched.
struct Variables {
    // -1 marks a value the parse never stored, and describe leaves out every field still at its
    // marker.
    int port = -1;
    wchar_t* host = nullptr;
    double age = -1;
    float ratio = -1;
    CuLong big = -1;
    int x1 = -1, x2 = -1, p1 = -1, p2 = -1;
    // "-name %s" writes straight into this fixed buffer, so a word of kArgStringChars characters
    // leaves no room for the terminator and the table expects it to be a bad value, while one
    // character less fits.
    wchar_t name[kArgStringChars] = L"";
    // Unsigned, so 0 is the untouched marker here; a parsed "-hex 0" would not show in describe.
    unsigned hex = 0;
    // Flags: each parse sets the ones not given to 0, so describe shows a flag only when it holds
    // exactly 1.
    int size = -1, sort = -1, help = -1, s = -1;
    // Both strings are allocated by the parser for "%S" entries and freed by the test loops after
    // each row.
    wchar_t* pixloc = nullptr;
    std::string words; // one "[...]" per call of the word collector
};
// A single global, because the word collector receives only a count and the words and can reach
// the results no other way; every row starts by assigning a fresh Variables to it.
Variables v;

// Appends one bracketed group per call, with the words joined by "|": a call with "a" and "b" adds
// "[a|b]", so the number of groups shows how many times the parser called the collector.
int collectWords(int count, wchar_t** words)
{
    v.words += "[";
    for (int i = 0; i < count; ++i)
        v.words += (i > 0 ? "|" : "") + narrow(words[i]);
    v.words += "]";
    return 0;
}

// The values that a parse changed, in a fixed order. Flags are 0 after any parse in
// which they were not given, so only those set are shown.
std::string describe(const Variables& values)
{
    std::string text;
    char number[64];
    // Joins the parts with single spaces and puts none before the first, so one stored port gives
    // just "P=9878".
    auto add = [&text](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
    if (values.port != -1)
        add("P=" + std::to_string(values.port));
    if (values.host != nullptr)
        add("I=" + narrow(values.host));
    if (values.age != -1) {
        // Seventeen significant digits print a double exactly, and %g drops trailing zeros, so 1.5
        // shows as "a=1.5" and -5 as "a=-5".
        std::snprintf(number, sizeof number, "a=%.17g", values.age);
        add(number);
    }
    if (values.ratio != -1) {
        // Nine digits expose float rounding: "-ratio 0.1" shows as 0.100000001, which proves the
        // value was stored through a float and not a double.
        std::snprintf(number, sizeof number, "ratio=%.9g", static_cast<double>(values.ratio));
        add(number);
    }
    if (values.big != -1)
        add("long=" + std::to_string(values.big));
    // Each braced pair deduces std::pair<const char*, int>, so one loop handles the four integer
    // destinations of "-x" and "-pair".
    for (auto [label, value] :
        { std::pair { "x1", values.x1 }, { "x2", values.x2 }, { "p1", values.p1 }, { "p2", values.p2 } }) {
        if (value != -1)
            add(std::string(label) + "=" + std::to_string(value));
    }
    if (values.name[0] != 0)
        add("name=" + narrow(values.name));
    if (values.hex != 0)
        add("hex=" + std::to_string(values.hex));
    for (auto [label, value] : { std::pair { "size", values.size }, { "sort", values.sort },
             { "h", values.help }, { "s", values.s } }) {
        if (value == 1)
            add(label);
    }
    if (values.pixloc != nullptr)
        add("url=" + narrow(values.pixloc));
    if (!values.words.empty())
        add("words" + values.words);
    return text;
}

// Chooses which entry list makeForm builds for a table row.
enum class Shape { Options, Required, FreeWords, Sublist, Prefixes, EmptyFlag };

// The forms of the table. The sublist form's nested form is kept in nested.
arg_form* makeForm(Shape shape, arg_form*& nested)
{
    // Cleared first so that the loops can dispose of nested after every shape, even those that
    // have no nested form.
    nested = nullptr;
    switch (shape) {
    case Shape::Options:
        // Each entry is a format, one destination per conversion code and a doc text; kArgFlag and
        // kArgSubr stand where a flag or a word collector takes the destination's place, and the
        // null pointer ends the list. The leading entry with an empty format carries the usage
        // line, whose "%ls" takes "prog".
        return CuArgParse2Init(0, L"", L"usage: %ls [options] [<Pixloc>]", L"prog", L"-P %d:<port>", &v.port,
            L"port", L"-I %S:<IP Address>", &v.host, L"address", L"-a %F:<age>", &v.age, L"age in days",
            L"-ratio %f", &v.ratio, L"ratio", L"-long %D", &v.big, L"a 32-bit long", L"-x %d [%d]", &v.x1,
            &v.x2, L"one or two", L"-pair %d %d", &v.p1, &v.p2, L"exactly two", L"-name %s", v.name,
            L"into a buffer", L"-hex %x", &v.hex, L"through scanf", L"-size", kArgFlag, &v.size, L"a flag",
            L"-sort", kArgFlag, &v.sort, L"another", L"-h", kArgFlag, &v.help, L"help", L"-files", kArgSubr,
            collectWords, L"free words", L"[%S]:<Pixloc>", &v.pixloc, L"optional url", nullptr);
    case Shape::Required:
        // One positional entry without brackets: leaving it out gives -3 and the "required arg"
        // message.
        return CuArgParse2Init(0, L"%S:<Pixloc>", &v.pixloc, L"Vistaloom url", nullptr);
    case Shape::FreeWords:
        // An empty format with kArgSubr collects the free words; in the table, words split by "-v"
        // arrive in two calls, "[x|y][z]".
        return CuArgParse2Init(
            0, L"-v", kArgFlag, &v.help, L"verbose", L"", kArgSubr, collectWords, L"words", nullptr);
    case Shape::Sublist:
        // Built first so that the outer "-render" entry can hold it; the table shows its flags,
        // such as "-dep", are also found among the outer words.
        nested = CuArgParse2Init(0, L"-depth %d", &v.x1, L"depth", L"-fast", kArgFlag, &v.sort, L"fast",
            L"%d", &v.x2, L"count", nullptr);
        return CuArgParse2Init(
            0, L"-P %d", &v.port, L"port", L"-render", kArgSublist, nested, L"render options", nullptr);
    case Shape::EmptyFlag:
        // An empty format holding a flag; the table expects it to take no free word, so "x" is
        // reported as an extra arg.
        return CuArgParse2Init(0, L"", kArgFlag, &v.s, L"takes no word", nullptr);
    case Shape::Prefixes:
        // "-s" is an exact match for its own entry and also a prefix of "-size" and "-sort"; the
        // table expects the exact match to win and "-so" to pick "-sort".
        return CuArgParse2Init(0, L"-size", kArgFlag, &v.size, L"size", L"-sort", kArgFlag, &v.sort, L"sort",
            L"-s", kArgFlag, &v.s, L"s", nullptr);
    }
    // Reached for no value of Shape; the loops assert against a null form.
    return nullptr;
}

// The results in the table are 0 for success, -2 for a bad value, -3 for missing values or a
// missing required entry and -4 for an unrecognized, ambiguous or extra word.
struct Row {
    Shape shape;
    std::vector<std::wstring> words;
    int result;
    std::string stored;
    std::string err;
    std::string outStart; // the evaluator's complaints begin so
};

// One character longer than the "-name" buffer can hold with its terminator.
const std::wstring kLongWord(kArgStringChars, L'n');

TEST(OptionFormParse, Table)
{
    // Values pass through an expression evaluator, so "0x2696" stores 9878 (2*4096 + 6*256 + 9*16
    // + 6) and "2*7" stores 14. Flags match without regard to case ("-p", "-SORT") and by unique
    // prefix ("-si"). A "-long" value of 4294967296 is clamped to 2147483647.
    const Row rows[] = {
        { Shape::Options, {}, 0, "", "", "" },
        { Shape::Options, { L"-P", L"0x2696" }, 0, "P=9878", "", "" },
        { Shape::Options, { L"-P", L"2*7" }, 0, "P=14", "", "" },
        { Shape::Options, { L"-a", L"1.5" }, 0, "a=1.5", "", "" },
        { Shape::Options, { L"-P", L"abc" }, -2, "P=0", "bad -P param\n", "expr: " },
        // A value the evaluator complained about anywhere is a bad value; an int is
        // stored before the check, a double only when it passed.
        { Shape::Options, { L"-P", L"12abc" }, -2, "P=12", "bad -P param\n", "expr: " },
        { Shape::Options, { L"-P", L"98x78" }, -2, "P=98", "bad -P param\n", "expr: " },
        { Shape::Options, { L"-long", L"7 8" }, -2, "long=7", "bad -long param\n", "expr: " },
        { Shape::Options, { L"-a", L"abc" }, -2, "", "bad -a param\n", "expr: " },
        { Shape::Options, { L"-a", L"30days" }, -2, "", "bad -a param\n", "expr: " },
        { Shape::Options, { L"-a", L"0x" }, -2, "", "bad -a param\n", "expr: " },
        { Shape::Options, { L"-a", L"(((((" }, -2, "", "bad -a param\n", "expr: " },
        { Shape::Options, { L"-ratio", L"1+" }, -2, "", "bad -ratio param\n", "expr: " },
        { Shape::Options, { L"-ratio", L"0.1" }, 0, "ratio=0.100000001", "", "" },
        { Shape::Options, { L"-long", L"4294967296" }, 0, "long=2147483647", "", "" },
        { Shape::Options, { L"-p", L"80" }, 0, "P=80", "", "" },
        { Shape::Options, { L"-P", L"1", L"-P", L"2" }, 0, "P=2",
            "warning: more than one -P flag in arglist\n", "" },
        { Shape::Options, { L"-sort", L"-SORT" }, 0, "sort", "warning: more than one -sort flag in arglist\n",
            "" },
        { Shape::Options, { L"-P" }, -3, "", "you can't give -P %d just 0 params\n", "" },
        { Shape::Options, { L"-si" }, 0, "size", "", "" },
        { Shape::Options, { L"-s" }, -4, "", "ambiguous arg: -s\n", "" },
        { Shape::Options, { L"-" }, -4, "", "ambiguous arg: -\n", "" },
        { Shape::Options, { L"-Q" }, -4, "", "unrecognized arg: -Q\n", "" },
        // A parse stops at its first error; what came before stays stored.
        { Shape::Options, { L"-P", L"5", L"-Q", L"-P", L"6" }, -4, "P=5", "unrecognized arg: -Q\n", "" },
        // Negative numbers, "--" and "-(" words are values, not flags.
        { Shape::Options, { L"-a", L"-5" }, 0, "a=-5", "", "" },
        { Shape::Options, { L"-P", L"-(1+2)" }, 0, "P=-3", "", "" },
        { Shape::Options, { L"--name" }, 0, "url=--name", "", "" },
        { Shape::Options, { L"-5" }, 0, "url=-5", "", "" },
        { Shape::Options, { L"url", L"more" }, -4, "url=url", "extra arg: more\n", "" },
        { Shape::Options, { L"-x", L"1" }, 0, "x1=1", "", "" },
        { Shape::Options, { L"-x", L"1", L"2" }, 0, "x1=1 x2=2", "", "" },
        { Shape::Options, { L"-x" }, -3, "", "you can't give -x %d [%d] just 0 params\n", "" },
        { Shape::Options, { L"-pair", L"-{", L"1", L"2", L"3", L"-}" }, 0, "p1=1 p2=2",
            "warning: 1 unused arg to -pair: 3 \n", "" },
        { Shape::Options, { L"-pair", L"-{", L"1", L"2", L"3", L"4", L"-}" }, 0, "p1=1 p2=2",
            "warning: 2 unused args to -pair: 3 4 \n", "" },
        // The dropped group words count toward the limit.
        { Shape::Options, { L"-pair", L"-{", L"1", L"-}", L"2" }, -3, "",
            "you can't give -pair %d %d just 1 params\n", "" },
        { Shape::Options, { L"-x", L"1", L"-}", L"-h" }, 0, "x1=1 h", "ignoring spurious -}\n", "" },
        { Shape::Options, { L"-files", L"a", L"-}", L"b", L"-h" }, 0, "h words[a|b]",
            "ignoring spurious -}\n", "" },
        { Shape::Options, { L"-files", L"-{", L"-a", L"-b", L"-}" }, 0, "words[-a|-b]", "", "" },
        { Shape::Options, { L"-files", L"-{", L"x", L"-{", L"y", L"-}", L"-}" }, 0, "words[x|-{|y|-}]", "",
            "" },
        // A group left open ends with the words.
        { Shape::Options, { L"-files", L"-{", L"a", L"-h" }, 0, "words[a|-h]", "", "" },
        { Shape::Options, { L"-files", L"-{", L"-", L"-}", L"-h" }, 0, "h words[-]", "", "" },
        { Shape::Options, { L"-I", L"media.local", L"-Name", L"abc" }, 0, "I=media.local name=abc", "", "" },
        // The earlier copy is freed: under LeakSanitizer a kept one fails the run.
        { Shape::Options, { L"-I", L"a", L"-I", L"b", L"url", L"-I", L"c" }, 0, "I=c url=url",
            "warning: more than one -I flag in arglist\nwarning: more than one -I flag in arglist\n", "" },
        { Shape::Options, { L"-name", kLongWord }, -2, "", "bad -name param\n", "" },
        { Shape::Options, { L"-name", kLongWord.substr(1) }, 0, "name=" + narrow(kLongWord.substr(1)), "",
            "" },
        { Shape::Options, { L"-hex", L"ff" }, 0, "hex=255", "", "" },
        { Shape::Options, { L"-hex", L"zz" }, -2, "", "bad -hex param: \"zz\" doesn't match %x\n", "" },
        // The user's word is an argument of the messages, never their format.
        { Shape::Options, { L"-%s%n" }, -4, "", "unrecognized arg: -%s%n\n", "" },
        { Shape::Required, {}, -3, "", "required arg <Pixloc> (Vistaloom url) not supplied\n", "" },
        { Shape::Required, { L"a" }, 0, "url=a", "", "" },
        { Shape::Required, { L"a", L"b" }, -4, "url=a", "extra arg: b\n", "" },
        // A free-standing "-{" is a flag word.
        { Shape::Required, { L"-{", L"a", L"-}" }, -4, "", "unrecognized arg: -{\n", "" },
        { Shape::FreeWords, { L"x", L"-{", L"-a", L"-}" }, 0, "words[x|-a]", "", "" },
        { Shape::FreeWords, { L"x", L"y", L"-v", L"z" }, 0, "h words[x|y][z]", "", "" },
        { Shape::FreeWords, { L"-{", L"x" }, -4, "", "unrecognized arg: -{\n", "" },
        { Shape::FreeWords, { L"-x" }, -4, "", "unrecognized arg: -x\n", "" },
        // With one flag, "-" is a prefix of that flag alone.
        { Shape::FreeWords, { L"-" }, 0, "h", "", "" },
        // Flags of a nested form are found from the outer words as well.
        { Shape::Sublist, { L"-render", L"-{", L"-depth", L"3", L"-fast", L"7", L"-}" }, 0, "x1=3 x2=7 sort",
            "", "" },
        { Shape::Sublist, { L"-dep", L"4", L"-P", L"1" }, 0, "P=1 x1=4", "", "" },
        // A sublist's own errors are written but leave the outer result alone.
        { Shape::Sublist, { L"-render", L"-{", L"-bogus", L"-}", L"-P", L"2" }, 0, "P=2",
            "unrecognized arg: -bogus\n", "" },
        { Shape::Sublist, { L"-render", L"-{", L"1", L"2", L"-}" }, 0, "x2=1", "extra arg: 2\n", "" },
        // An entry that takes no word is no taker of free words: the loop moves on.
        { Shape::EmptyFlag, { L"x" }, -4, "", "extra arg: x\n", "" },
        { Shape::Prefixes, { L"-s" }, 0, "s", "", "" },
        { Shape::Prefixes, { L"-so" }, 0, "sort", "", "" },
        { Shape::Prefixes, { L"-S", L"-SI" }, 0, "size s", "", "" },
    };
    for (const Row& row : rows) {
        // The printed word list names the row in any failure message.
        std::string label = testing::PrintToString(row.words);
        // Clears the results of the previous row, including the collector's groups.
        v = Variables {};
        arg_form* nested;
        // A fresh form for every row, disposed at the end, so nothing one parse leaves in a form
        // carries over into the next.
        arg_form* form = makeForm(row.shape, nested);
        ASSERT_NE(form, nullptr) << label;
        // The parser may reorder the word vector, so the pointers point into this row's own copy
        // of the words and not into the table; the first word, "prog", stands for the program name
        // and is not parsed.
        std::vector<std::wstring> storage = row.words;
        std::vector<wchar_t*> words = { const_cast<wchar_t*>(L"prog") };
        for (std::wstring& word : storage)
            words.push_back(word.data());
        int result = 0;
        CapturedOutput output
            = captured([&] { result = CuArgParse2(static_cast<int>(words.size()), words.data(), form); });
        EXPECT_EQ(result, row.result) << label;
        EXPECT_EQ(describe(v), row.stored) << label;
        EXPECT_EQ(output.err, row.err) << label;
        // rfind with a start of 0 is true only when the output begins with outStart, because the
        // evaluator's full complaint text is not fixed by the table.
        if (row.outStart.empty())
            EXPECT_EQ(output.out, "") << label;
        else
            EXPECT_EQ(output.out.rfind(row.outStart, 0), 0u) << label << output.out;
        // Frees the "%S" copies that the row left stored; the parser frees an earlier copy itself
        // when "-I" is given again, as the table row for repeated "-I" expects.
        CuFree(v.host);
        CuFree(v.pixloc);
        CuArgParse2Dispose(form);
        CuArgParse2Dispose(nested);
    }
}

// The words a caller refuses, and what it was asked: each value word with the flag and
// label of its entry.
std::vector<std::wstring> sRefusedTexts;
// One "[flag|label|word]" record per value word the hook was asked about, in asking order.
std::string sAsked;

// The refusal hook: it records the entry's flag, its label (empty when the entry has none) and the
// word, then refuses only the words listed in sRefusedTexts. A positional entry has an empty flag,
// so it records as "[|<Pixloc>|no]".
bool refuseListed(const arg_form* entry, const wchar_t* word)
{
    sAsked += "[" + narrow(entry->flag) + "|" + narrow(entry->label ? entry->label : L"") + "|" + narrow(word)
        + "]";
    return std::find(sRefusedTexts.begin(), sRefusedTexts.end(), word) != sRefusedTexts.end();
}

// A refused value is converted by nothing, whatever its code: no evaluator complains about
// it, no variable changes, and the parse goes on past it; a later value is converted as
// ever. A collector's words are handed over unasked.
TEST(OptionFormParse, AValueTheCallerRefusesIsConvertedByNothing)
{
    struct Row {
        Shape shape;
        std::vector<std::wstring> words;
        int result;
        std::string stored;
        std::string asked;
        std::string err;
    };
    // Each value word is asked about separately: "-pair no 2" stores p2=2 and leaves p1 untouched.
    // A repeated flag still warns even when one of its values was refused. The words after
    // "-files" go to the collector and are never asked about, so only "-I h" is recorded for that
    // row.
    const Row rows[] = {
        { Shape::Options, { L"-P", L"no" }, 0, "", "[-P|<port>|no]", "" },
        { Shape::Options, { L"-P", L"no", L"-P", L"7" }, 0, "P=7", "[-P|<port>|no][-P|<port>|7]",
            "warning: more than one -P flag in arglist\n" },
        { Shape::Options, { L"-P", L"7", L"-P", L"no" }, 0, "P=7", "[-P|<port>|7][-P|<port>|no]",
            "warning: more than one -P flag in arglist\n" },
        { Shape::Options, { L"-a", L"no", L"-ratio", L"no", L"-long", L"no", L"-hex", L"no" }, 0, "",
            "[-a|<age>|no][-ratio||no][-long||no][-hex||no]", "" },
        { Shape::Options, { L"-I", L"no", L"-name", L"no", L"no" }, 0, "",
            "[-I|<IP Address>|no][-name||no][|<Pixloc>|no]", "" },
        { Shape::Options, { L"-pair", L"no", L"2", L"-x", L"1", L"no" }, 0, "x1=1 p2=2",
            "[-pair||no][-pair||2][-x||1][-x||no]", "" },
        { Shape::Options, { L"-files", L"no", L"-I", L"h" }, 0, "I=h words[no]", "[-I|<IP Address>|h]", "" },
        { Shape::Options, { L"-P", L"no", L"-Q" }, -4, "", "[-P|<port>|no]", "unrecognized arg: -Q\n" },
        { Shape::Required, { L"no" }, 0, "", "[|<Pixloc>|no]", "" },
        { Shape::Sublist, { L"-render", L"-{", L"-depth", L"no", L"no", L"-}" }, 0, "", "[-depth||no][||no]",
            "" },
    };
    // Installs the hook for this test alone; it is cleared after the loop so that the other tests
    // convert every value.
    sRefusedTexts = { L"no" };
    arg_value_refused = refuseListed;
    for (const Row& row : rows) {
        v = Variables {};
        sAsked.clear();
        arg_form* nested;
        arg_form* form = makeForm(row.shape, nested);
        std::vector<std::wstring> storage = row.words;
        // Here the program name goes into the copied words, so every pointer refers to storage.
        storage.insert(storage.begin(), L"prog");
        std::vector<wchar_t*> words;
        for (std::wstring& word : storage)
            words.push_back(word.data());
        // Built before the parse, so describe adds nothing and the label is the first word after
        // the program name.
        std::string label = describe(v) + " <- " + narrow(storage[1]);
        int result = 0;
        CapturedOutput output
            = captured([&] { result = CuArgParse2(static_cast<int>(words.size()), words.data(), form); });
        EXPECT_EQ(result, row.result) << label;
        EXPECT_EQ(describe(v), row.stored) << label;
        EXPECT_EQ(sAsked, row.asked) << label;
        EXPECT_EQ(output.err, row.err) << label;
        // An empty standard output shows that the evaluator never received a refused word.
        EXPECT_EQ(output.out, "") << label << ": the evaluator was not asked";
        CuFree(v.host);
        CuFree(v.pixloc);
        CuArgParse2Dispose(form);
        CuArgParse2Dispose(nested);
    }
    arg_value_refused = nullptr;
}

// The caller frees each word of its vector after the parse, as the clients' entry does:
// a pointer kept twice would be freed twice.
TEST(OptionFormParse, GroupsArePackedWithEveryWordKeptOnce)
{
    struct Case {
        std::vector<std::wstring> words;
        std::vector<std::wstring> after;
        std::string stored;
    };
    // Group markers move behind the words they enclosed: "-a -{ -2 -}" becomes "-a -2 -{ -}". A
    // nested group stays as words of the collector, and a spurious "-}" is moved after the words
    // that are used.
    const Case cases[] = {
        { { L"-a", L"-{", L"-2", L"-}" }, { L"-a", L"-2", L"-{", L"-}" }, "a=-2" },
        { { L"-files", L"-{", L"x", L"-{", L"y", L"-}", L"-}", L"-h" },
            { L"-files", L"x", L"-{", L"y", L"-}", L"-{", L"-}", L"-h" }, "h words[x|-{|y|-}]" },
        { { L"-files", L"a", L"-}", L"b", L"-}" }, { L"-files", L"a", L"b", L"-}", L"-}" }, "words[a|b]" },
    };
    for (const Case& c : cases) {
        std::string label = testing::PrintToString(c.words);
        v = Variables {};
        arg_form* nested;
        arg_form* form = makeForm(Shape::Options, nested);
        // Each word gets its own heap copy so that the vector can be freed word by word after the
        // parse, as the comment above the test describes.
        std::vector<wchar_t*> words = { CuStrDup(L"prog") };
        for (const std::wstring& word : c.words)
            words.push_back(CuStrDup(word.c_str()));
        // The pointers as handed in, for comparing with the packed vector.
        std::vector<wchar_t*> before = words;
        int result = 0;
        // The output is not checked here; the spurious "-}" case writes a warning.
        captured([&] { result = CuArgParse2(static_cast<int>(words.size()), words.data(), form); });
        EXPECT_EQ(result, 0) << label;
        EXPECT_EQ(describe(v), c.stored) << label;
        std::vector<std::wstring> after;
        for (std::size_t i = 1; i < words.size(); ++i)
            after.push_back(words[i]);
        EXPECT_EQ(after, c.after) << label;
        // Equal sorted vectors show that the parse only permuted the pointers: none was lost,
        // replaced or duplicated.
        std::vector<wchar_t*> sortedBefore = before, sortedAfter = words;
        std::sort(sortedBefore.begin(), sortedBefore.end());
        std::sort(sortedAfter.begin(), sortedAfter.end());
        EXPECT_EQ(sortedAfter, sortedBefore) << label;
        // The program name must stay in the first slot.
        EXPECT_EQ(words[0], before[0]) << label;
        // Frees each word once; a pointer held in two slots would be freed twice here.
        for (wchar_t* word : words)
            CuFree(word);
        // Shape::Options builds no nested form, so only the outer form is disposed.
        CuArgParse2Dispose(form);
    }
}

// Destinations for the build tests; those forms are never parsed, so only their addresses matter.
// They are globals because the lambdas of the cases capture nothing.
int sInt = 0;
int sOther = 0;
arg_form* sNested = nullptr;

TEST(OptionFormBuild, FaultyEntryListsAreRefused)
{
    struct Case {
        std::function<arg_form*()> build;
        const char* err;
    };
    // Each faulty list must return null and write exactly its message; the last four lists end
    // early, and the messages show that the builder stops at the terminating null instead of
    // reading past it.
    const Case cases[] = {
        { [] { return CuArgParse2Init(0, kArgFlag, &sInt, L"doc", nullptr); },
            "bad arg call: missing format string after \"\"\n" },
        { [] {
             // A flag entry's doc is followed by kArgSubr where the next entry's format should be.
             return CuArgParse2Init(
                 0, L"-a", kArgFlag, &sInt, L"flag a", kArgSubr, collectWords, L"x", nullptr);
         },
            "bad arg call: missing format string after \"flag a\"\n" },
        { [] { return CuArgParse2Init(0, L"-x %d%", &sInt, L"doc", nullptr); },
            "arg: bad format string (-x %d%)\n" },
        { [] { return CuArgParse2Init(0, L"-x abc", L"doc", nullptr); },
            "arg: bad format string (-x abc)\n" },
        { [] { return CuArgParse2Init(0, L"files", kArgSubr, collectWords, L"doc", nullptr); },
            "arg: bad format string (files)\n" },
        { [] { return CuArgParse2Init(0, L"-x [%d] %d", &sInt, &sOther, L"doc", nullptr); },
            "bad format (-x [%d] %d), nothing allowed after ']'s\n" },
        { [] {
             // Thirty-two "%d" codes, more than the parameter mask has bits for, according to the
             // message.
             return CuArgParse2Init(
                 0, L"-x %d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d", L"doc", nullptr);
         },
            "out of bits in parammask! too many params to -x\n" },
        { [] { return CuArgParse2Init(0, L"-x %d", kArgFlag, &sInt, L"doc", nullptr); },
            "arg: FLAG doesn't belong in -x %d paramlist\n" },
        { [] { return CuArgParse2Init(0, L"-x", kArgFlag, &sInt, kArgSubr, collectWords, L"doc", nullptr); },
            "arg: SUBR doesn't belong in -x paramlist\n" },
        { [] {
             // kArgSubr followed by kArgSublist within one entry; the message names the entry as
             // "-x ...".
             return CuArgParse2Init(0, L"-x", kArgSubr, collectWords, kArgSublist, sNested, L"doc", nullptr);
         },
            "arg: SUBLIST doesn't belong in -x ... paramlist\n" },
        { [] { return CuArgParse2Init(0, L"", kArgSublist, sNested, L"doc", nullptr); },
            "arg: sublist must be given a flag name\n" },
        // A list cut short: nothing is read past its end.
        { [] { return CuArgParse2Init(0, L"-x %d", &sInt, nullptr); },
            "bad arg call: missing doc string after \"-x %d\"\n" },
        { [] { return CuArgParse2Init(0, L"-x %d %d", &sInt, nullptr); },
            "bad arg call: missing doc string after \"-x %d %d\"\n" },
        { [] { return CuArgParse2Init(0, L"-x", kArgSubr, collectWords, nullptr); },
            "bad arg call: missing doc string after \"-x ...\"\n" },
        { [] { return CuArgParse2Init(0, L"-x", kArgFlag, nullptr); },
            "bad arg call: missing doc string after \"-x\"\n" },
    };
    // The nested form for the sublist cases, built before the loop and disposed after it.
    sNested = CuArgParse2Init(0, L"-n", kArgFlag, &sOther, L"nested", nullptr);
    for (const Case& c : cases) {
        // Set to a non-null value so that the null check proves the builder returned null rather
        // than the variable keeping its start value.
        arg_form* form = reinterpret_cast<arg_form*>(1);
        CapturedOutput output = captured([&] { form = c.build(); });
        EXPECT_EQ(form, nullptr) << c.err;
        EXPECT_EQ(output.err, c.err);
        EXPECT_EQ(output.out, "");
    }
    CuArgParse2Dispose(sNested);
    // A list holding nothing but the terminator builds no form.
    EXPECT_EQ(CuArgParse2Init(0, nullptr), nullptr);
}

TEST(OptionFormBuild, NodesHoldTheirEntries)
{
    int flag = 0, x = 0, y = 0;
    arg_form* nested = CuArgParse2Init(0, L"-n", kArgFlag, &flag, L"nested", nullptr);
    arg_form* form = CuArgParse2Init(0, L"-size %d [%d]:<w> <h>", &x, &y, L"size", L"-v", kArgNop, &x,
        kArgFlag, &flag, L"verbose", L"", kArgSubr, collectWords, L"rest", L"-sub", kArgSublist, nested,
        L"nested options", L"-note", L"doc only", nullptr);
    ASSERT_NE(form, nullptr);
    struct Expected {
        const wchar_t* name;
        const wchar_t* label;
        const wchar_t* flag;
        const wchar_t* codes;
        int kind;
        int count;
        unsigned parammask;
    };
    // The label after ":" is split from the name; the subroutine entry gets the name " ..." and an
    // empty flag; an entry with only a doc text is of the Doc kind. Each mask fits a reading in
    // which bit n is set when n values are accepted: 0b110 for one or two values, 0b1 for none.
    const Expected expected[] = {
        { L"-size %d [%d]", L"<w> <h>", L"-size", L"dd", kArgKindOption, 2, 0b110 },
        { L"-v", nullptr, L"-v", L"", kArgKindFlag, 0, 0b1 },
        { L" ...", nullptr, L"", L"", kArgKindSubr, 0, 0b1 },
        { L"-sub", nullptr, L"-sub", L"", kArgKindSublist, 0, 0b1 },
        { L"-note", nullptr, L"-note", L"", kArgKindDoc, 0, 0b1 },
    };
    // Walks the singly linked list of entries, which must end after exactly these five.
    arg_form* node = form;
    for (const Expected& e : expected) {
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->name, e.name);
        EXPECT_STREQ(node->label, e.label);
        EXPECT_STREQ(node->flag, e.flag);
        EXPECT_STREQ(node->codes, e.codes);
        EXPECT_EQ(node->kind, e.kind) << narrow(e.name);
        EXPECT_EQ(node->count, e.count) << narrow(e.name);
        EXPECT_EQ(node->parammask, e.parammask) << narrow(e.name);
        node = node->next;
    }
    EXPECT_EQ(node, nullptr);
    // Destinations are kept in the order of the entry's codes.
    EXPECT_EQ(form->values[0], &x);
    EXPECT_EQ(form->values[1], &y);
    EXPECT_EQ(form->next->values[0], &flag);
    EXPECT_EQ(form->next->next->subr, &collectWords);
    EXPECT_EQ(form->next->next->next->sublist, nested);
    CuArgParse2Dispose(form);
    CuArgParse2Dispose(nested);
    // Disposing of a null form is accepted.
    CuArgParse2Dispose(nullptr);
}

// Doc arguments are stepped over by their real types; a double or a 64-bit long in the
// middle must leave the next entry where it is.
TEST(OptionFormBuild, DocTextsAreFormattedWithTheirArguments)
{
    int a = 0, b = 0;
    struct Case {
        std::function<arg_form*()> build;
        const wchar_t* doc;
        const char* err;
    };
    const Case cases[] = {
        { [&] {
             // Each doc argument is consumed by its own type: %D prints the CuLong -4, %O prints 8
             // as octal 10, %ld takes a long of 2^40, and %% gives "%". The "-b" entry after it is
             // checked to hold its own flag and destination, which it could not do if one slot had
             // been read with the wrong size.
             return CuArgParse2Init(0, L"-a", kArgFlag, &a, L"%ls %d %g %5.2f %D %O %ld %c %x %X %o %%",
                 L"wide", 7, 2.5, 3.14159, CuLong { -4 }, CuLong { 8 }, 1L << 40, 'q', 255u, 255u, 8u, L"-b",
                 kArgFlag, &b, L"after", nullptr);
         },
            L"wide 7 2.5  3.14 -4 10 1099511627776 q ff FF 10 %", "" },
        // Conversions past the count's idea of a code still get their own argument.
        { [&] {
             // The warnings are written, yet each conversion still consumes its own argument and
             // formats it: 42 as "00042", 2.25 as "+2.2", 7u as "7".
             return CuArgParse2Init(0, L"-a", kArgFlag, &a, L"[%05d] [%+.1f] [%u]", 42, 2.25, 7u, L"-b",
                 kArgFlag, &b, L"after", nullptr);
         },
            L"[00042] [+2.2] [7]",
            "arg: unknown format code %0 in [%05d] [%+.1f] [%u]\n"
            "arg: unknown format code %+ in [%05d] [%+.1f] [%u]\n"
            "arg: unknown format code %u in [%05d] [%+.1f] [%u]\n" },
        { [&] {
             // The width pads 1.0 to ten characters, "%-4d" pads 5 on the right, and "%s" takes a
             // narrow string.
             return CuArgParse2Init(0, L"-a", kArgFlag, &a, L"%10.3f|%-4d|%s", 1.0, 5, "narrow", L"-b",
                 kArgFlag, &b, L"after", nullptr);
         },
            L"     1.000|5   |narrow", "arg: unknown format code %0 in %10.3f|%-4d|%s\n" },
        // Without a conversion the text is kept as written, "%%" and all.
        { [&] {
             // With no conversion present, the doc is stored as written and "%%" is not reduced.
             return CuArgParse2Init(
                 0, L"-a", kArgFlag, &a, L"100%% sure", L"-b", kArgFlag, &b, L"after", nullptr);
         },
            L"100%% sure", "" },
        { [&] {
             // A trailing lone "%" is reported and the text is kept as it was written.
             return CuArgParse2Init(0, L"-a", kArgFlag, &a, L"50%", L"-b", kArgFlag, &b, L"after", nullptr);
         },
            L"50%", "arg: premature end of string in (50%)\n" },
    };
    for (const Case& c : cases) {
        arg_form* form = nullptr;
        CapturedOutput output = captured([&] { form = c.build(); });
        // The checks of the following "-b" entry show that the argument walk stayed aligned
        // through the doc's arguments.
        ASSERT_NE(form, nullptr) << narrow(c.doc);
        EXPECT_STREQ(form->doc, c.doc);
        EXPECT_EQ(output.err, c.err) << narrow(c.doc);
        ASSERT_NE(form->next, nullptr) << narrow(c.doc);
        EXPECT_STREQ(form->next->flag, L"-b");
        EXPECT_EQ(form->next->values[0], &b);
        EXPECT_EQ(form->next->next, nullptr);
        CuArgParse2Dispose(form);
    }
}

// The usage line carries the program name, which comes from outside: however long, the
// doc is cut at 255 characters and terminated.
TEST(OptionFormBuild, LongProgramNameIsCutInTheUsageLine)
{
    // "usage: " is 7 characters, so the expected doc keeps 248 of the 1000 letters: 255 characters
    // in all, then the terminator.
    std::wstring name(1000, L'p');
    arg_form* form = CuArgParse2Init(0, L"", L"usage: %ls [options]", name.c_str(), nullptr);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(std::wstring(form->doc), L"usage: " + name.substr(0, 248));
    CuArgParse2Dispose(form);
}

// Strings are told from markers by the full value of their address: a string whose
// address has the low 32 bits of kArgNop is still a string.
TEST(OptionFormBuild, StringsWhoseLowHalfLooksLikeAMarker)
{
    // Each candidate's low 32 bits are 0x80000000, so a string at offset 4 of the page has the low
    // half the test's comment ascribes to kArgNop, which the assertion below checks.
    const std::uintptr_t candidates[] = { 0x500080000000, 0x400080000000, 0x300080000000 };
    const std::size_t pageSize = 4096;
    void* page = MAP_FAILED;
    for (std::uintptr_t address : candidates) {
        // MAP_FIXED_NOREPLACE fails instead of replacing an existing mapping, and a kernel that
        // does not know the flag may place the page elsewhere; the address check and munmap cover
        // that case.
        page = mmap(reinterpret_cast<void*>(address), pageSize, PROT_READ | PROT_WRITE,
            MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (page == reinterpret_cast<void*>(address))
            break;
        if (page != MAP_FAILED)
            munmap(page, pageSize);
        page = MAP_FAILED;
    }
    if (page == MAP_FAILED)
        GTEST_SKIP() << "no page could be placed";
    // The format and the doc both lie in the placed page, at offsets 4 and 256.
    wchar_t* format = reinterpret_cast<wchar_t*>(static_cast<char*>(page) + 4);
    std::wcscpy(format, L"-P %d");
    wchar_t* doc = reinterpret_cast<wchar_t*>(static_cast<char*>(page) + 256);
    std::wcscpy(doc, L"port");
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(format) & 0xFFFFFFFFu, 0x80000004u);
    int port = 0;
    // Building must read the format as a string despite its address, giving the flag "-P" and the
    // doc "port".
    arg_form* form = CuArgParse2Init(0, format, &port, doc, nullptr);
    ASSERT_NE(form, nullptr);
    EXPECT_STREQ(form->flag, L"-P");
    EXPECT_STREQ(form->doc, L"port");
    CuArgParse2Dispose(form);
    munmap(page, pageSize);
}

// Counts the calls to the usage procedure installed below.
int sUsageCalls = 0;
void countUsage() { ++sUsageCalls; }

TEST(OptionFormBuild, UsageProcedureStartsTheListAfresh)
{
    int flag = 0, x = 0;
    CapturedOutput output = captured([&] {
        // kArgNop followed by a procedure installs it and drops the entries before it, so only
        // "-x" is left in the form.
        arg_form* form = CuArgParse2Init(
            0, L"-before", kArgFlag, &flag, L"dropped", kArgNop, countUsage, L"-x %d", &x, L"x", nullptr);
        ASSERT_NE(form, nullptr);
        EXPECT_STREQ(form->flag, L"-x");
        EXPECT_EQ(form->next, nullptr);
        wchar_t* words[] = { const_cast<wchar_t*>(L"prog"), const_cast<wchar_t*>(L"-before") };
        // "-before" is now unrecognized: -4 and the message, without a call to the procedure,
        // since the count ends at 1.
        EXPECT_EQ(CuArgParse2(2, words, form), -4);
        CuArgParse2Dispose(form);

        // A lone "-" that matches nothing calls it, for every form.
        arg_form* other = CuArgParse2Init(0, L"%d", &x, L"x", nullptr);
        wchar_t* dash[] = { const_cast<wchar_t*>(L"prog"), const_cast<wchar_t*>(L"-") };
        EXPECT_EQ(CuArgParse2(2, dash, other), -4);
        CuArgParse2Dispose(other);
    });
    EXPECT_EQ(sUsageCalls, 1);
    EXPECT_EQ(output.err, "unrecognized arg: -before\n");
    // A null procedure ends the list; the usage listing is back for "-".
    EXPECT_EQ(CuArgParse2Init(0, kArgNop, static_cast<ArgUsageProc>(nullptr), nullptr), nullptr);
}

// The listing is written to standard error; standard output is discarded.
std::string usageOf(arg_form* form)
{
    return captured([&] { CuArgParse2PrintUsage(form); }).err;
}

TEST(OptionFormUsage, ClientFormListing)
{
    int port = 0, help = 0, w = 0, h = 0, x = 0;
    wchar_t* host = nullptr;
    wchar_t* pixloc = nullptr;
    // The "(default %d)" doc takes 9878 as its argument, and the non-ASCII doc is printed as
    // UTF-8. "-abcdefghijklmnopqrstuv" (23 characters) still has its doc on the same line, while
    // one letter more moves the doc to a line of its own. The entry with an empty format and an
    // empty doc prints the empty last line.
    arg_form* form = CuArgParse2Init(0, L"", L"usage: %ls [-P <port>] [-I <IP Address>] <Pixloc>",
        L"translate-tool", L"-P %d:<port>", &port, L"port of the media generator (default %d)", 9878,
        L"-I %S:<IP Address>", &host, L"address of the media generator", L"-h", kArgFlag, &help, L"this text",
        L"-size %d %d:<w> <h>", &w, &h, L"Gr\u00f6\u00dfe", L"-abcdefghijklmnopqrstuv", kArgFlag, &x, L"23",
        L"-abcdefghijklmnopqrstuvw", kArgFlag, &x, L"24", L"%S:<Pixloc>", &pixloc, L"Vistaloom url", L"",
        kArgSubr, collectWords, L"more words", L"-notes", L"100%% sure", L"", L"", nullptr);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(usageOf(form),
        "usage: translate-tool [-P <port>] [-I <IP Address>] <Pixloc>\n"
        "  -P <port>               port of the media generator (default 9878)\n"
        "  -I <IP Address>         address of the media generator\n"
        "  -h                      this text\n"
        "  -size <w> <h> %d        Gr\xc3\xb6\xc3\x9f"
        "e\n"
        "  -abcdefghijklmnopqrstuv 23\n"
        "  -abcdefghijklmnopqrstuvw\n"
        "                        24\n"
        "  <Pixloc>                Vistaloom url\n"
        "   ...                    more words\n"
        "  -notes                  100%% sure\n"
        "\n");
    CuArgParse2Dispose(form);
}

TEST(OptionFormUsage, SublistListingIsFramed)
{
    int depth = 0, fast = 0, port = 0;
    arg_form* nested
        = CuArgParse2Init(0, L"-depth %d:<n>", &depth, L"depth", L"-fast", kArgFlag, &fast, L"fast", nullptr);
    arg_form* form = CuArgParse2Init(
        0, L"-P %d", &port, L"port", L"-render", kArgSublist, nested, L"render options", nullptr);
    // The nested entries are listed after their sublist entry, between two lines of 50 "=". This
    // form has no usage entry, so no usage line is printed.
    const std::string bar(50, '=');
    EXPECT_EQ(usageOf(form),
        "  -P %d                   port\n"
        "  -render                 render options\n"
            + bar + "\n" + "  -depth <n>              depth\n" + "  -fast                   fast\n" + bar
            + "\n");
    CuArgParse2Dispose(form);
    CuArgParse2Dispose(nested);
}

TEST(OptionFormUsage, DocColumnFollowsTheSetting)
{
    int port = 0;
    arg_form* form
        = CuArgParse2Init(0, L"-P %d:<port>", &port, L"port", L"-long-name", kArgFlag, &port, L"x", nullptr);
    int saved = arg_doccol;
    // A global setting, saved and restored around the check. At 10, "  -P <port>" (11 characters)
    // still gets its doc after one space, while "  -long-name" (12) pushes its doc to the next
    // line after ten spaces.
    arg_doccol = 10;
    EXPECT_EQ(usageOf(form), "  -P <port> port\n  -long-name\n          x\n");
    arg_doccol = saved;
    CuArgParse2Dispose(form);
}

TEST(OptionFormTrace, DebugLinesFollowTheParse)
{
    int port = 0, verbose = 0;
    arg_form* form
        = CuArgParse2Init(0, L"-P %d:<port>", &port, L"port", L"-v", kArgFlag, &verbose, L"verbose", nullptr);
    std::vector<std::wstring> storage = { L"prog", L"-P", L"5", L"-v" };
    std::vector<wchar_t*> words;
    for (std::wstring& word : storage)
        words.push_back(word.data());
    // The debug setting is global and is reset before the checks so that a failure cannot leave it
    // on for later tests; under it, the parse traces each flag word and its values, and the
    // listing adds a line of internal fields for each entry.
    arg_debug = 1;
    CapturedOutput parse = captured([&] { EXPECT_EQ(CuArgParse2(4, words.data(), form), 0); });
    std::string listing = usageOf(form);
    arg_debug = 0;
    EXPECT_EQ(parse.err,
        "arg 1: (-P)\n"
        "  arg_do: 5 -v \n"
        "    -P: requested 1, got 1 args: 5 \n"
        "arg 3: (-v)\n"
        "  arg_do: \n"
        "    -v: requested 0, got 0 args: \n");
    EXPECT_EQ(listing,
        "  -P <port>               port\n"
        "   3 (-P %d) [-P][d]2 (port)\n"
        "  -v                      verbose\n"
        "   2 (-v) [-v][]1 (verbose)\n");
    EXPECT_EQ(port, 5);
    EXPECT_EQ(verbose, 1);
    CuArgParse2Dispose(form);
}

TEST(OptionFormParse, WarningsCanBeSilenced)
{
    int port = 0;
    arg_form* form = CuArgParse2Init(0, L"-P %d", &port, L"port", nullptr);
    std::vector<std::wstring> storage = { L"prog", L"-P", L"1", L"-P", L"2" };
    std::vector<wchar_t*> words;
    for (std::wstring& word : storage)
        words.push_back(word.data());
    // With warnings off, a repeated flag is silent, and the last value still wins.
    arg_warning = 0;
    CapturedOutput output = captured([&] { EXPECT_EQ(CuArgParse2(5, words.data(), form), 0); });
    arg_warning = 1;
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(port, 2);
    CuArgParse2Dispose(form);
}

// Each parse starts afresh: flags not given are 0, whatever the caller put there, and
// the positional entries are filled from the first again.
TEST(OptionFormParse, EveryParseStartsFromTheReset)
{
    // verbose starts at 7 to show that each parse overwrites a flag it was not given with 0.
    int verbose = 7, first = 0, second = 0;
    arg_form* form = CuArgParse2Init(0, L"-v", kArgFlag, &verbose, L"verbose", L"%d", &first, L"first", L"%d",
        &second, L"second", nullptr);
    std::vector<std::wstring> storage = { L"prog", L"1", L"2" };
    std::vector<wchar_t*> words;
    for (std::wstring& word : storage)
        words.push_back(word.data());
    // Two rounds with the same form show that the positional entries are filled from the first one
    // again instead of continuing where the last parse ended.
    for (int round = 0; round < 2; ++round) {
        CapturedOutput output = captured([&] { EXPECT_EQ(CuArgParse2(3, words.data(), form), 0); });
        EXPECT_EQ(output.err, "");
        EXPECT_EQ(verbose, 0);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 2);
        verbose = 7;
    }
    // Only "1" is passed, so the second positional entry is missing; having no label, it is named
    // by its format "%d".
    CapturedOutput missing = captured([&] { EXPECT_EQ(CuArgParse2(2, words.data(), form), -3); });
    EXPECT_EQ(missing.err, "required arg %d (second) not supplied\n");
    CuArgParse2Dispose(form);
}

TEST(OptionFormParse, LoneDashShowsTheListingWhenNoFlagMatches)
{
    int x = 0;
    // The test relies on no usage procedure being installed, which
    // UsageProcedureStartsTheListAfresh restores at its end.
    arg_form* form = CuArgParse2Init(0, L"%d:<n>", &x, L"a number", nullptr);
    wchar_t* words[] = { const_cast<wchar_t*>(L"prog"), const_cast<wchar_t*>(L"-") };
    CapturedOutput output = captured([&] { EXPECT_EQ(CuArgParse2(2, words, form), -4); });
    // With no matching flag and no procedure, "-" prints the listing, here only the line for the
    // "<n>" entry, and the parse returns -4.
    EXPECT_EQ(output.err, "  <n>                     a number\n");
    CuArgParse2Dispose(form);
}

} // namespace
