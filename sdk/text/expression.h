// The numeric expression evaluator: one wide arithmetic expression ("0x2696", "2*7",
// "sqrt(2)/2") to a number, for option values wherever a number is expected.
#pragma once

#include "platform/long32.h"

// Status of the last evaluation, kept until the next one: 0 when nothing was reported,
// -1 when a problem was reported after the first character, -2 when one was reported
// at the first character (no value could be read there).
extern int expr_error;

// Every problem is printed as one line "expr: <message>: <text with [token]>" on
// standard output; the evaluation goes on and always returns a number. The text is
// never changed. Not reentrant: the cursor and the status are process-wide.
double CuNumExprEval(const wchar_t* text);

// The same, truncated toward zero and saturated to 32 bits; NaN gives the minimum.
CuLong CuNumExprEvalAsLong(const wchar_t* text);
int CuNumExprEvalAsInt(const wchar_t* text);
