// The usage listing of an option form: each entry's name and doc string, nested forms
// between bars.
#include "text/option_form.h"

#include <cstdio>
#include <string>

#include "core/formatted_output.h"
#include "text/internal/option_form_steps.h"

// The column where each doc string starts. A name shorter than this is padded out to it; a name
// this long or longer ends its line, and the doc goes on the next line after this many spaces. A
// value of 0 or less counts as 0.
int arg_doccol = 24;

// Replaces the first '%' and the character after it with the label. For example, name "-size %d"
// with label "n" gives "-size n". Without a label or a '%', the name is returned as it is.
std::wstring fill_it(const arg_form* node)
{
    std::wstring text = node->name;
    std::size_t percent = text.find(L'%');
    if (node->label != nullptr && percent != std::wstring::npos)
        text.replace(percent, 2, node->label);
    return text;
}

namespace {

const wchar_t* const bar = L"==================================================\n";

void arg_form_print(arg_form* form)
{
    for (arg_form* node = form; node != nullptr; node = node->next) {
        // A doc entry with an empty name prints no name column, only its doc string at the start
        // of the line.
        if (node->kind != kArgKindDoc || node->name[0] != 0) {
            std::wstring text = fill_it(node);
            std::wstring line = L"  " + text;
            std::size_t column = arg_doccol > 0 ? static_cast<std::size_t>(arg_doccol) : 0;
            // Example with a column of 24: a 7-character name gets 17 spaces after "  " and the
            // name.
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
        // The nested form is printed after the sublist's own doc line, using the same layout,
        // between two bar lines.
        if (node->kind == kArgKindSublist) {
            CuFPrintf(stderr, L"%ls", bar);
            arg_form_print(node->sublist);
            CuFPrintf(stderr, L"%ls", bar);
        }
    }
}

} // namespace

void CuArgParse2PrintUsage(arg_form* form) { arg_form_print(form); }
