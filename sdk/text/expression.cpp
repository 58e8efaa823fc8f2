// The numeric expression evaluator: a recursive-descent reader over one wide text,
// with literals in any base, the four operators, a floored remainder, powers,
// two constants and the common mathematical functions.
#include "text/expression.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/formatted_output.h"
#include "text/shown_text.h"

int expr_error = 0;

namespace {

const wchar_t* s0 = nullptr; // start of the text being evaluated
const wchar_t* s = nullptr; // the next character to read

// Every level of nesting (a parenthesis, a function's arguments, the exponent of '^')
// passes through factor(); past this depth the text is refused rather than letting a
// word of a hundred thousand '(' overflow the stack.
const int kMaxNesting = 256;
int sNesting = 0;
// Set once the nesting limit is hit: the cursor has gone to the end of the text, the
// levels that unwind report nothing more, and the whole text evaluates to 0.
bool sAbandoned = false;

const double kRadiansPerDegree = 0.017453292519943295;
const double kDegreesPerRadian = 57.29577951308232;

struct NamedValue {
    const wchar_t* name;
    int arguments; // 0 for a constant, else how many the parenthesis holds
    double (*value)(double x, double y);
};

const NamedValue kNames[] = {
    { L"pi", 0, [](double, double) { return 3.141592653589793; } },
    { L"e", 0, [](double, double) { return 2.718281828459045; } },
    { L"sqrt", 1, [](double x, double) { return std::sqrt(x); } },
    { L"exp", 1, [](double x, double) { return std::exp(x); } },
    { L"log", 1, [](double x, double) { return std::log(x); } },
    { L"pow", 2, [](double x, double y) { return std::pow(x, y); } },
    { L"sin", 1, [](double x, double) { return std::sin(x); } },
    { L"cos", 1, [](double x, double) { return std::cos(x); } },
    { L"tan", 1, [](double x, double) { return std::tan(x); } },
    { L"asin", 1, [](double x, double) { return std::asin(x); } },
    { L"acos", 1, [](double x, double) { return std::acos(x); } },
    { L"atan", 1, [](double x, double) { return std::atan(x); } },
    { L"atan2", 2, [](double x, double y) { return std::atan2(x, y); } },
    { L"sind", 1, [](double x, double) { return std::sin(x * kRadiansPerDegree); } },
    { L"cosd", 1, [](double x, double) { return std::cos(x * kRadiansPerDegree); } },
    { L"tand", 1, [](double x, double) { return std::tan(x * kRadiansPerDegree); } },
    { L"dasin", 1, [](double x, double) { return std::asin(x) * kDegreesPerRadian; } },
    { L"dacos", 1, [](double x, double) { return std::acos(x) * kDegreesPerRadian; } },
    { L"datan", 1, [](double x, double) { return std::atan(x) * kDegreesPerRadian; } },
    { L"datan2", 2, [](double x, double y) { return std::atan2(x, y) * kDegreesPerRadian; } },
    { L"floor", 1, [](double x, double) { return std::floor(x); } },
    { L"ceil", 1, [](double x, double) { return std::ceil(x); } },
};

bool isWhiteSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

bool isLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// The value of c as a digit of bases up to 36, or -1.
int digitValue(wchar_t c)
{
    if (isDigit(c))
        return c - L'0';
    if (c >= L'a' && c <= L'z')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'Z')
        return c - L'A' + 10;
    return -1;
}

void skipWhiteSpace()
{
    while (isWhiteSpace(*s))
        ++s;
}

// Prints the complaint with the bad token in brackets; the caller's text is only read,
// in pieces passed as arguments, since it may hold '%', and shown, since a word given
// may hold a line end or a terminal's command.
void error(const wchar_t* at, CuLong length, const wchar_t* message)
{
    if (sAbandoned)
        return;
    std::wstring_view text(s0);
    std::size_t offset = static_cast<std::size_t>(at - s0);
    std::wstring_view token = text.substr(offset, static_cast<std::size_t>(length));
    std::wstring before = CuShownText(text.substr(0, offset));
    std::wstring bad = CuShownText(token);
    std::wstring after = CuShownText(text.substr(offset + token.size()));
    CuPrintf(L"expr: %ls: %ls[%ls]%ls\n", message, before.c_str(), bad.c_str(), after.c_str());
    if (expr_error != -2)
        expr_error = at == s0 ? -2 : -1;
}

double expression();

// Consumes the character at the cursor whatever it is (not the terminator), after
// reporting it when it is not the one expected.
void expect(wchar_t wanted, const wchar_t* message)
{
    if (*s != wanted)
        error(s, 1, message);
    if (*s != 0)
        ++s;
}

double paren()
{
    skipWhiteSpace();
    expect(L'(', L"expected '('");
    double value = expression();
    skipWhiteSpace();
    expect(L')', L"expected ')'");
    return value;
}

void paren2(double* x, double* y)
{
    skipWhiteSpace();
    expect(L'(', L"expected '('");
    *x = expression();
    skipWhiteSpace();
    expect(L',', L"expected ','");
    *y = expression();
    skipWhiteSpace();
    expect(L')', L"expected ')'");
}

// base^n by repeated squaring, one bit of n at a time from the lowest.
double power(double base, std::uint32_t n)
{
    double result = 1.0;
    double square = base;
    for (; n != 0; n >>= 1) {
        if (n & 1)
            result *= square;
        square *= square;
    }
    return result;
}

// Digits of the base from the cursor, one fused multiply-add each; the divisor, when
// given, takes a factor of the base per digit. Counts the digits read.
double readDigits(double value, double base, double* divisor, int* digits)
{
    for (int digit = digitValue(*s); digit >= 0 && digit < base; digit = digitValue(*s)) {
        value = std::fma(value, base, digit);
        if (divisor != nullptr)
            *divisor *= base;
        ++*digits;
        ++s;
    }
    return value;
}

// A number needs a digit: "0x", "." or "1e" alone would pass as 0 or 1 without a word.
void expectDigit(int digits)
{
    if (digits == 0)
        error(s, 1, L"expecting a digit");
}

double literal()
{
    double base = 10;
    int digits = 0;
    bool prefixBroken = false;
    if (s[0] == L'0') {
        if (s[1] == L'x') {
            base = 16;
            s += 2;
        } else if (s[1] == L't') {
            s += 2;
        } else if (s[1] == L'b') {
            s += 2;
            base = 0;
            for (; isDigit(*s); ++s)
                base = base * 10 + (*s - L'0');
            // One complaint about a broken prefix is enough.
            prefixBroken = *s != L':';
            expect(L':', L"expecting ':'");
        } else if (s[1] != L'.') {
            // Any "0" not before "." opens an octal literal: "08" is 0 and a trailing 8.
            base = 8;
            digits = 1;
            ++s;
        }
    }

    double value = readDigits(0.0, base, nullptr, &digits);
    if (*s == L'.') {
        ++s;
        double divisor = 1.0;
        value = readDigits(value, base, &divisor, &digits);
        value /= divisor;
    }
    if (!prefixBroken)
        expectDigit(digits);

    if (*s == L'e' || *s == L'E') {
        ++s;
        bool divide = false;
        if (*s == L'-' || *s == L'+')
            divide = *s++ == L'-';
        // Wraps like the 32-bit signed accumulator it stands for, without the overflow.
        std::uint32_t n = 0;
        int exponentDigits = 0;
        for (; isDigit(*s); ++s, ++exponentDigits)
            n = n * 10u + static_cast<std::uint32_t>(*s - L'0');
        expectDigit(exponentDigits);
        if (static_cast<std::int32_t>(n) < 0) {
            CuFPrintf(stderr, L"expt: can't do negative exponents\n");
        } else if (n > 0) {
            double scale = power(base, n);
            value = divide ? value / scale : value * scale;
        }
    }
    return value;
}

double name()
{
    const wchar_t* start = s;
    while (isLetter(*s) || isDigit(*s))
        ++s;
    std::wstring_view word(start, static_cast<std::size_t>(s - start));
    for (const NamedValue& named : kNames) {
        if (word != named.name)
            continue;
        double x = 0.0;
        double y = 0.0;
        if (named.arguments == 1)
            x = paren();
        else if (named.arguments == 2)
            paren2(&x, &y);
        return named.value(x, y);
    }
    error(start, static_cast<CuLong>(word.size()), L"bad numerical expression");
    return 0.0;
}

double number()
{
    skipWhiteSpace();
    if (isDigit(*s) || *s == L'.')
        return literal();
    if (*s == L'(')
        return paren();
    if (isLetter(*s))
        return name();
    error(s, 1, L"syntax error");
    return 0.0;
}

// A run of signs, white space allowed between them, then the primary they negate.
double signednumber()
{
    bool negate = false;
    for (;; ++s) {
        skipWhiteSpace();
        if (*s == L'-')
            negate = !negate;
        else if (*s != L'+')
            break;
    }
    double value = number();
    return negate ? -value : value;
}

struct NestingLevel {
    NestingLevel() { ++sNesting; }
    ~NestingLevel() { --sNesting; }
};

double factor()
{
    NestingLevel level;
    skipWhiteSpace();
    if (sNesting > kMaxNesting) {
        error(s, 1, L"syntax error");
        expr_error = -2;
        sAbandoned = true;
        s += std::char_traits<wchar_t>::length(s);
        return 0.0;
    }
    double operand = signednumber();
    skipWhiteSpace();
    if (*s != L'^')
        return operand;
    ++s;
    return std::pow(operand, factor());
}

double term()
{
    double value = factor();
    for (;;) {
        skipWhiteSpace();
        if (*s == L'*') {
            ++s;
            value *= factor();
        } else if (*s == L'/') {
            ++s;
            value /= factor();
        } else if (*s == L'%') {
            ++s;
            double divisor = factor();
            // Floored: the result takes the sign of the divisor.
            value = std::fma(-divisor, std::floor(value / divisor), value);
        } else {
            return value;
        }
    }
}

double expression()
{
    double value = term();
    for (;;) {
        skipWhiteSpace();
        if (*s == L'+') {
            ++s;
            value += term();
        } else if (*s == L'-') {
            ++s;
            value -= term();
        } else {
            return value;
        }
    }
}

// The conversions of C++ are undefined outside the range; these saturate instead.
std::int32_t toInt32(double value)
{
    if (std::isnan(value) || value < -2147483648.0)
        return INT32_MIN;
    if (value >= 2147483648.0)
        return INT32_MAX;
    return static_cast<std::int32_t>(value);
}

} // namespace

double CuNumExprEval(const wchar_t* text)
{
    s0 = s = text;
    expr_error = 0;
    sNesting = 0;
    sAbandoned = false;
    double value = expression();
    if (sAbandoned)
        return 0.0;
    if (*s != 0) {
        const wchar_t* at = s;
        error(at, 1, L"garbage in expression");
        // Set by this position alone, whatever the reports before it left.
        expr_error = at == s0 ? -2 : -1;
    }
    return value;
}

CuLong CuNumExprEvalAsLong(const wchar_t* text) { return toInt32(CuNumExprEval(text)); }

int CuNumExprEvalAsInt(const wchar_t* text) { return toInt32(CuNumExprEval(text)); }
