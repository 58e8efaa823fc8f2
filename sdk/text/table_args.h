// The table-driven option parser: one-letter switches and positional parameters of an
// 8-bit command line, described by a fixed table whose entries receive the values.
#pragma once

#include <cstdint>
#include <cstdio>

enum CuParseArgsType : std::int32_t {
    kParseArgsBoolean = 0, // a switch without a value word: set to 1
    kParseArgsInteger = 1, // base 10, saturated to 32 bits
    kParseArgsDouble = 2,
    kParseArgsString = 3, // points into the caller's word vector; not copied
};

struct CuParseArgsEntry {
    // A switch's letter (the character after '-'), or a positional parameter's index
    // among the positional words: 0 for the first, 1 for the second, ...
    signed char key;
    std::int32_t type;
    union {
        std::int32_t asInt;
        double asDouble;
        char* asString;
    } value;
};

// Fills the table's values from words 1 to argc-1. Returns 1 when every word was
// accepted, 0 at the first problem (values stored before it stay stored). Problems are
// described on messages, unless it is null.
int CuParseArgs(int argc, char** argv, CuParseArgsEntry* table, int count, FILE* messages);
