// The table-driven option parser: each word is a switch with its value word or the
// next positional parameter, converted by the type of the table entry it names.
#include "text/table_args.h"

#include <cstdarg>
#include <cstdlib>

namespace {

__attribute__((format(printf, 2, 3))) void report(FILE* messages, const char* format, ...)
{
    if (messages == nullptr)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(messages, format, args);
    va_end(args);
}

CuParseArgsEntry* findEntry(CuParseArgsEntry* table, int count, int key)
{
    for (int i = 0; i < count; ++i) {
        if (table[i].key == key)
            return &table[i];
    }
    return nullptr;
}

// A word with no digits at all is refused like one with characters left over: strtol
// and strtod take the empty word as a complete 0.
bool convert(CuParseArgsEntry& entry, char* word, FILE* messages)
{
    char* end = nullptr;
    switch (entry.type) {
    case kParseArgsInteger: {
        // long is 64 bits here; the value saturates as it did with a 32-bit long.
        long parsed = std::strtol(word, &end, 10);
        if (end == word || *end != 0) {
            report(messages, "Could not completely parse %s as integer\n", word);
            break;
        }
        if (parsed > INT32_MAX)
            parsed = INT32_MAX;
        else if (parsed < INT32_MIN)
            parsed = INT32_MIN;
        entry.value.asInt = static_cast<std::int32_t>(parsed);
        return true;
    }
    case kParseArgsDouble: {
        double parsed = std::strtod(word, &end);
        if (end == word || *end != 0) {
            report(messages, "Could not completely parse %s as double\n", word);
            break;
        }
        entry.value.asDouble = parsed;
        return true;
    }
    case kParseArgsString:
        entry.value.asString = word;
        return true;
    }
    report(messages, "Invalid value %s\n", word);
    return false;
}

} // namespace

int CuParseArgs(int argc, char** argv, CuParseArgsEntry* table, int count, FILE* messages)
{
    int position = 0;
    for (int i = 1; i < argc; ++i) {
        char* word = argv[i];
        if (word[0] == '-') {
            // Only the character after '-' names the switch; a lone "-" names key 0.
            CuParseArgsEntry* entry = findEntry(table, count, static_cast<signed char>(word[1]));
            if (entry == nullptr) {
                report(messages, "Invalid switch %s\n", word);
                return 0;
            }
            if (entry->type == kParseArgsBoolean) {
                entry->value.asInt = 1;
                continue;
            }
            if (i + 1 == argc) {
                report(messages, "Missing value for %s\n", word);
                return 0;
            }
            if (!convert(*entry, argv[++i], messages))
                return 0;
        } else {
            CuParseArgsEntry* entry = findEntry(table, count, position);
            if (entry == nullptr) {
                report(messages, "Invalid parameter %s\n", word);
                return 0;
            }
            if (!convert(*entry, word, messages))
                return 0;
            ++position;
        }
    }
    return 1;
}
