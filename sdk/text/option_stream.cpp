// Option words from a stream: lines of bytes split into words with quotes and escapes,
// each line run through the word loop; and the one-shot parse of an entry list.
#include "text/option_stream.h"

#include <cstdlib>

#include "core/formatted_output.h"
#include "core/wide_runtime.h"
#include "text/internal/option_form_steps.h"

namespace {

const std::size_t kLineChars = 256;
// Every word takes a character and its terminator, so a line holds at most half as
// many words as characters: the vector takes a whole line, after the "hi" entry.
const std::size_t kLineWords = kLineChars / 2;

wchar_t escaped(int c)
{
    switch (c) {
    case '0':
        return 0;
    case 'b':
        return 8;
    case 'f':
        return 12;
    case 'n':
        return 10;
    case 'r':
        return 13;
    case 't':
        return 9;
    case 'v':
        return 11;
    default:
        return static_cast<wchar_t>(c);
    }
}

} // namespace

int token_char(FILE* stream, wchar_t* c)
{
    static int mode = 0; // the quote that opened the current section, or 0
    for (;;) {
        int byte = std::getc(stream);
        if (byte == EOF)
            return 2;
        if (byte == '\'' || byte == '"') {
            if (mode == 0) {
                mode = byte;
                continue;
            }
            if (mode == byte) {
                mode = 0;
                continue;
            }
        } else if (byte == '\n') {
            if (mode == 0)
                return 2;
        } else if (byte == '\\') {
            // A backslash that ends the input stands for nothing.
            int next = std::getc(stream);
            if (next == EOF)
                return 2;
            *c = escaped(next);
            return mode != 0 || (*c != L' ' && *c != L'\t' && *c != L'\n') ? 1 : 0;
        }
        // getc gives the byte as unsigned char: bytes 128 to 255 stay those characters.
        *c = static_cast<wchar_t>(byte);
        return mode != 0 || (byte != ' ' && byte != '\t' && byte != '\n') ? 1 : 0;
    }
}

int CuArgParse2(FILE* stream, arg_form* form)
{
    arg_form* outer = CuArgFormBeginParse(form);
    int first = 0;
    wchar_t line[kLineChars];
    wchar_t hi[] = L"hi";
    wchar_t* words[1 + kLineWords];
    words[0] = hi;
    for (;;) {
        wchar_t c;
        int got;
        do
            got = token_char(stream, &c);
        while (got == 0);
        int count = 1;
        std::size_t used = 0;
        while (got == 1) {
            wchar_t* word = line + used;
            for (; got == 1; got = token_char(stream, &c)) {
                // The last slot is only for a terminator.
                if (used >= kLineChars - 1) {
                    CuFPrintf(stderr, L"input line too long\n");
                    std::exit(1);
                }
                line[used++] = c;
            }
            line[used++] = 0;
            words[count++] = word;
            while (got == 0)
                got = token_char(stream, &c);
        }
        // A read error ends the input as its end does: getc would give EOF forever.
        bool ended = std::feof(stream) || std::ferror(stream);
        // Words after the last line feed are a line like any other.
        if (ended && count == 1)
            break;
        if (arg_debug) {
            CuFPrintf(stderr, L"ac=%d: ", count);
            for (int i = 0; i < count; ++i)
                CuFPrintf(stderr, L"(%ls) ", words[i]);
            CuFPrintf(stderr, L"\n");
        }
        int result = arg_parse_form1(count, words, form);
        if (first == 0)
            first = result;
        if (ended)
            break;
    }
    return CuArgFormEndParse(first, outer);
}

int CuArgParse2(int count, wchar_t** words, ...)
{
    if (count < 1 || count > 10000) {
        CuFPrintf(stderr, L"arg_parse: first arg to arg_parse (%d) doesn't look like argc\n", count);
        return -1;
    }
    ArgEntryList list;
    va_start(list.words, words);
    bool failed;
    arg_form* form = arg_to_form1(list, failed);
    va_end(list.words);
    if (failed)
        return -1;
    int result = count == 2 && wcsicmp(words[1], L"-stdin") == 0 ? CuArgParse2(stdin, form)
                                                                 : CuArgParse2(count, words, form);
    kill_form(form);
    return result;
}
