// Tests of the numeric expression evaluator: values and complaint lines, saturation to
// 32 bits, bounded nesting, and cross-checks against python3 and bc -l.
#include "text/expression.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/captured_output.h"
#include "support/program_output.h"

namespace {

using fixture::captured;
using fixture::CapturedOutput;
using fixture::ProgramOutput;

struct Evaluation {
    double value;
    int status;
    std::string out;
    std::string err;
};

// Runs CuNumExprEval inside captured so that anything it prints lands in the returned strings.
// expr_error is read in the same lambda, right after the call, so the status belongs to this text
// and not to a later evaluation.
Evaluation evaluate(const std::wstring& text)
{
    double value = 0;
    int status = 0;
    CapturedOutput output = captured([&] {
        value = CuNumExprEval(text.c_str());
        status = expr_error;
    });
    return { value, status, output.out, output.err };
}

// Splits on '\n' with getline, so a trailing newline adds no empty last line and empty text gives
// no lines. Counting complaint lines and pairing reference output with cases both rely on this.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// Maps each byte to one wide character, which matches only ASCII text such as the reference
// scripts print.
std::wstring widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// EXPECT_EQ can compare against this, because an infinity equals itself, unlike NaN.
const double kInf = std::numeric_limits<double>::infinity();

struct ValueCase {
    const wchar_t* text;
    double value;
};

TEST(NumExprEval, ComputesWellFormedExpressionsSilently)
{
    // Some worked rows: "2^3^2" is 2^9 = 512, so '^' groups to the right. "-2^2" is 4, so a sign
    // binds tighter than '^'. "0x1e2" is 256 + 14*16 + 2 = 482, because 'e' is a hex digit there.
    // "01e2" is 1*8^2 = 64, so a leading 0 puts the exponent in base 8 as well. "01.4" is 1 + 4/8.
    // '%' takes the sign of the divisor, so "7 % -2" gives -1.
    const ValueCase cases[] = {
        { L"1+2*3", 7 },
        { L"(1+2)*3", 9 },
        { L"10-4-3", 3 },
        { L"2^3^2", 512 },
        { L"-2^2", 4 },
        { L"2^-1", 0.5 },
        { L"2*-3", -6 },
        { L"--3", 3 },
        { L"+-+3", -3 },
        { L"- - 3", 3 },
        { L"7 % -2", -1 },
        { L"-7 % 2", 1 },
        { L"7.5 % 2", 1.5 },
        { L"0x1F", 31 },
        { L"0x1e2", 482 },
        { L"0x1.8", 1.5 },
        { L"0t19", 19 },
        { L"017", 15 },
        { L"01.4", 1.5 },
        { L"01e2", 64 },
        { L"0", 0 },
        { L"0.25", 0.25 },
        { L"0b16:ff", 255 },
        { L"0b2:1011", 11 },
        { L"0b36:zz", 1295 },
        { L"0b36:ZZ", 1295 },
        { L"0b2:1e3", 8 },
        { L".5", 0.5 },
        { L"5.", 5 },
        { L"1.5e2", 150 },
        { L"1e3", 1000 },
        { L"1E3", 1000 },
        { L"1e+3", 1000 },
        { L"1e-3", 0.001 },
        { L"1e0", 1 },
        // The exponent wraps as a 32-bit accumulator: 2^32 + 1 is 1, 2^32 is 0.
        { L"1e4294967297", 10 },
        { L"1e4294967296", 1 },
        { L"pi", 3.141592653589793 },
        { L"e", 2.718281828459045 },
        { L"2*e", 2 * 2.718281828459045 },
        { L"sqrt (16)", 4 },
        { L"pow(2, 10)", 1024 },
        { L"atan2(1, 1)*4", 3.141592653589793 },
        { L"floor(-2.5)", -3 },
        { L"ceil(-2.5)", -2 },
        { L" \t1 +\n2\r\v\f ", 3 },
        { L"1/0", kInf },
        { L"-1/0", -kInf },
        { L"0b10:1e400", kInf },
    };
    for (const ValueCase& c : cases) {
        Evaluation got = evaluate(c.text);
        // Exact comparison works because each expected value is either exactly representable or
        // written with the same literal the evaluator's constant must equal.
        EXPECT_EQ(got.value, c.value) << "text: " << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(got.status, 0) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(got.out, "") << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(got.err, "") << testing::PrintToString(std::wstring(c.text));
    }
}

// One malformed text, with the value the evaluator still returns, the expr_error it leaves, and
// the exact text printed to standard output.
struct ComplaintCase {
    const wchar_t* text;
    double value;
    int status;
    const char* out;
};

TEST(NumExprEval, ReportsEachProblemAsOneLineAndGoesOn)
{
    // Each complaint is "expr: <what>: " followed by the whole text, with the offending character
    // in brackets. "[]" at the end means the text ran out. One text can produce several lines, and
    // evaluation goes on after each of them.
    const ComplaintCase cases[] = {
        { L"2*/3", 0, -1, "expr: syntax error: 2*[/]3\n" },
        { L"sqrt(4", 2, -1, "expr: expected ')': sqrt(4[]\n" },
        { L"$", 0, -2, "expr: syntax error: [$]\nexpr: garbage in expression: [$]\n" },
        { L"x+$", 0, -1,
            "expr: bad numerical expression: [x]+$\n"
            "expr: syntax error: x+[$]\n"
            "expr: garbage in expression: x+[$]\n" },
        { L"0b16ff", 15, -1, "expr: expecting ':': 0b16[f]f\n" },
        { L"0b2", 0, -1, "expr: expecting ':': 0b2[]\n" },
        { L"0b:5", 0, -1, "expr: expecting a digit: 0b:[5]\nexpr: garbage in expression: 0b:[5]\n" },
        // A number without a digit, in its body or its exponent, is a complaint, not a 0 or a 1.
        { L"0x", 0, -1, "expr: expecting a digit: 0x[]\n" },
        { L"0xg", 0, -1, "expr: expecting a digit: 0x[g]\nexpr: garbage in expression: 0x[g]\n" },
        { L"0t", 0, -1, "expr: expecting a digit: 0t[]\n" },
        { L"0b16:", 0, -1, "expr: expecting a digit: 0b16:[]\n" },
        { L".", 0, -1, "expr: expecting a digit: .[]\n" },
        { L"1e", 1, -1, "expr: expecting a digit: 1e[]\n" },
        { L"2*1e+", 2, -1, "expr: expecting a digit: 2*1e+[]\n" },
        { L"1e-x", 1, -1, "expr: expecting a digit: 1e-[x]\nexpr: garbage in expression: 1e-[x]\n" },
        { L"PI", 0, -2, "expr: bad numerical expression: [PI]\n" },
        { L"abc1 + 2", 2, -2, "expr: bad numerical expression: [abc1] + 2\n" },
        { L"sqrt 4", 0, -1,
            "expr: expected '(': sqrt [4]\n"
            "expr: syntax error: sqrt 4[]\n"
            "expr: expected ')': sqrt 4[]\n" },
        { L"pow(2 3)", 1, -1, "expr: expected ',': pow(2 [3])\nexpr: syntax error: pow(2 3[)]\n" },
        { L"5x", 5, -1, "expr: garbage in expression: 5[x]\n" },
        { L"08", 0, -1, "expr: garbage in expression: 0[8]\n" },
        { L"0X1F", 0, -1, "expr: garbage in expression: 0[X]1F\n" },
        { L"1 2", 1, -1, "expr: garbage in expression: 1 [2]\n" },
        { L"", 0, -2, "expr: syntax error: []\n" },
        { L"(1+2", 3, -1, "expr: expected ')': (1+2[]\n" },
        // The text reaches the output as an argument: its '%' signs are printed as they are.
        { L"%ls", std::nan(""), -2, "expr: syntax error: [%]ls\nexpr: bad numerical expression: %[ls]\n" },
        { L"1+\u00e9", 1, -1,
            "expr: syntax error: 1+[\xc3\xa9]\nexpr: garbage in expression: 1+[\xc3\xa9]\n" },
    };
    for (const ComplaintCase& c : cases) {
        Evaluation got = evaluate(c.text);
        std::string row = testing::PrintToString(std::wstring(c.text));
        // NaN never compares equal, so rows expecting NaN are checked with isnan instead.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(got.value)) << row;
        else
            EXPECT_EQ(got.value, c.value) << row;
        EXPECT_EQ(got.status, c.status) << row;
        EXPECT_EQ(got.out, c.out) << row;
        // Complaints go to standard output only, so standard error must stay empty.
        EXPECT_EQ(got.err, "") << row;
    }
}

TEST(NumExprEval, NegativeWrappedExponentIsReportedOnStandardError)
{
    // The exponent 2147483648 is 2^31 and wraps negative in the 32-bit accumulator. The value
    // stays at the mantissa 3, the status stays 0, and the only report is on standard error.
    Evaluation got = evaluate(L"3e2147483648");
    EXPECT_EQ(got.value, 3);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "expt: can't do negative exponents\n");
}

TEST(NumExprEval, EachEvaluationStartsAfresh)
{
    // "$" leaves expr_error at -2, and the ASSERT confirms it persisted. The next call must then
    // report 0, so the status is reset at the start of each evaluation.
    evaluate(L"$");
    ASSERT_EQ(expr_error, -2);
    Evaluation got = evaluate(L"4");
    EXPECT_EQ(got.value, 4);
    EXPECT_EQ(got.status, 0);
}

TEST(NumExprEval, SaturatesToThirtyTwoBits)
{
    // Both integer forms truncate toward zero (2.9 gives 2, -2.9 gives -2) and clamp to the int32
    // range. Infinities clamp by their sign, and NaN from 0/0 gives INT32_MIN. 0x2696 is 2*4096 +
    // 6*256 + 9*16 + 6 = 9878.
    const struct {
        const wchar_t* text;
        std::int32_t value;
    } cases[] = {
        { L"2.9", 2 },
        { L"-2.9", -2 },
        { L"0x2696", 9878 },
        { L"2147483647", INT32_MAX },
        { L"2147483647.9", INT32_MAX },
        { L"2147483648", INT32_MAX },
        { L"1e10", INT32_MAX },
        { L"1/0", INT32_MAX },
        { L"-2147483648.9", INT32_MIN },
        { L"-2147483649", INT32_MIN },
        { L"-1e10", INT32_MIN },
        { L"-1/0", INT32_MIN },
        { L"0/0", INT32_MIN },
        { L"-0/0", INT32_MIN },
    };
    for (const auto& c : cases) {
        std::string row = testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(CuNumExprEvalAsInt(c.text), c.value) << row;
        // Clamping is not an error: the status is still 0 after an out-of-range value.
        EXPECT_EQ(expr_error, 0) << row;
        EXPECT_EQ(CuNumExprEvalAsLong(c.text), c.value) << row;
    }
}

// Nesting passes through the C++ stack: far past any real expression the text is
// refused with one complaint instead of overflowing it.
TEST(NumExprEval, RefusesRunawayNestingWithOneSyntaxError)
{
    std::wstring chain;
    for (int i = 0; i < 100000; ++i)
        chain += L"2^";
    chain += L"2";
    std::wstring calls;
    for (int i = 0; i < 100000; ++i)
        calls += L"sqrt(";
    calls += L"1";
    // Three runaway shapes of 100000 levels each: open parentheses, a right-grouping power chain
    // and nested calls, each reaching the depth limit by a different route.
    for (const std::wstring& text : { std::wstring(100000, L'('), chain, calls }) {
        Evaluation got = evaluate(text);
        std::vector<std::string> printed = lines(got.out);
        ASSERT_EQ(printed.size(), 1u) << text.substr(0, 10);
        EXPECT_EQ(printed[0].rfind("expr: syntax error: ", 0), 0u);
        // The single line reprints the whole text once, plus one bracket pair, so its length is
        // the prefix, "[]" and the text together.
        EXPECT_EQ(printed[0].size(), std::string("expr: syntax error: []").size() + text.size());
        EXPECT_EQ(got.status, -2);
        EXPECT_EQ(got.value, 0);
    }
}

// 200 levels stay under the limit. The power chain of ones still evaluates to 1 whichever way it
// groups.
TEST(NumExprEval, DeepButReasonableNestingAndLongSignRunsEvaluate)
{
    const struct {
        std::wstring text;
        double value;
    } cases[] = {
        { std::wstring(200, L'(') + L"7" + std::wstring(200, L')'), 7 },
        { [] {
             std::wstring t;
             for (int i = 0; i < 200; ++i)
                 t += L"1^";
             return t + L"1";
         }(),
            1 },
        // Signs are read in a loop, not by recursion: any run of them is fine.
        { std::wstring(100000, L'-') + L"3", 3 },
        { std::wstring(100001, L'-') + L"3", -3 },
    };
    for (const auto& c : cases) {
        Evaluation got = evaluate(c.text);
        EXPECT_EQ(got.value, c.value) << c.text.substr(0, 10);
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.out, "");
    }
}

// The directory of this source as the compiler spelled it in __FILE__, so the reference script is
// found next to this file.
std::filesystem::path sourceDirectory() { return std::filesystem::path(__FILE__).parent_path(); }

// Random expressions over every operator, literal form, constant and function, with
// their values as python3 computes them in IEEE doubles over the same libm.
TEST(NumExprEval, AgreesBitForBitWithPythonOnGeneratedExpressions)
{
    std::string script = (sourceDirectory() / "expression_reference.py").string();
    int checked = 0;
    for (int seed : { 1, 2, 3 }) {
        // The script receives a seed and a count of 1000, and is expected to print one line per
        // expression.
        std::string output = ProgramOutput({ "/usr/bin/python3", script, std::to_string(seed), "1000" });
        for (const std::string& line : lines(output)) {
            // The value comes first: the expression has blanks of its own.
            std::size_t blank = line.find(' ');
            ASSERT_NE(blank, std::string::npos) << line;
            std::string text = line.substr(blank + 1);
            // strtod stops at the blank, so only the leading value is read.
            double expected = std::strtod(line.c_str(), nullptr);
            double got = CuNumExprEval(widen(text).c_str());
            EXPECT_EQ(expr_error, 0) << text;
            // Comparing the bits demands identical doubles, including the sign of zero, not merely
            // values that compare equal.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
                << text << " gave " << got << ", python3 " << line.substr(0, blank);
            ++checked;
        }
    }
    // Catches a reference run that printed fewer lines than requested, which the loop alone would
    // not notice.
    EXPECT_EQ(checked, 3000);
}

TEST(NumExprEval, FunctionsAndConstantsAgreeWithBc)
{
    const struct {
        const wchar_t* text;
        const char* bc;
    } cases[] = {
        { L"sqrt(2)", "sqrt(2)" },
        { L"exp(1.5)", "e(1.5)" },
        { L"log(10)", "l(10)" },
        { L"pow(2, 0.5)", "e(0.5*l(2))" },
        { L"sin(0.5)", "s(0.5)" },
        { L"cos(2)", "c(2)" },
        { L"tan(1.2)", "s(1.2)/c(1.2)" },
        { L"asin(0.3)", "a(0.3/sqrt(1-0.3^2))" },
        { L"acos(-0.7)", "pi/2-a(-0.7/sqrt(1-0.7^2))" },
        { L"atan(3)", "a(3)" },
        { L"atan2(1, 2)", "a(1/2)" },
        { L"atan2(1, -2)", "a(1/-2)+pi" },
        { L"sind(30)", "s(30*pi/180)" },
        { L"cosd(60)", "c(60*pi/180)" },
        { L"tand(75)", "s(75*pi/180)/c(75*pi/180)" },
        { L"dasin(0.5)", "a(0.5/sqrt(1-0.5^2))*180/pi" },
        { L"dacos(0.1)", "(pi/2-a(0.1/sqrt(1-0.1^2)))*180/pi" },
        { L"datan(2)", "a(2)*180/pi" },
        { L"datan2(3, 4)", "a(3/4)*180/pi" },
        { L"datan2(-3, -4)", "(a(3/4)-pi)*180/pi" },
        { L"pi", "pi" },
        { L"e", "e(1)" },
    };
    // bc -l has no pi, so it is defined as 4*a(1). scale=40 gives forty decimal digits, well past
    // double precision. Each case then prints one line.
    std::string program = "scale=40\npi=4*a(1)\n";
    for (const auto& c : cases)
        program += std::string(c.bc) + "\n";
    std::vector<std::string> reference
        = lines(ProgramOutput({ "env", "BC_LINE_LENGTH=0", "bc", "-l" }, program));
    // Pairing output lines with cases by index needs exactly one line per case.
    ASSERT_EQ(reference.size(), std::size(cases));
    for (std::size_t i = 0; i < reference.size(); ++i) {
        std::string row = testing::PrintToString(std::wstring(cases[i].text));
        double expected = std::strtod(reference[i].c_str(), nullptr);
        double got = CuNumExprEval(cases[i].text);
        EXPECT_EQ(expr_error, 0) << row;
        // The tolerance is four epsilons relative to the expected value, to allow for libm
        // rounding in the functions.
        EXPECT_NEAR(got, expected, 4 * DBL_EPSILON * std::fabs(expected)) << row << " bc: " << reference[i];
    }
    // bc's forty digits round to the doubles the constants must be.
    EXPECT_EQ(CuNumExprEval(L"pi"), std::strtod(reference[20].c_str(), nullptr));
    EXPECT_EQ(CuNumExprEval(L"e"), std::strtod(reference[21].c_str(), nullptr));
}

} // namespace
