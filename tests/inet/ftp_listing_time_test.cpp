// The time of one FTP listing line, in each of the three forms, against python3's mktime
// of the same local date.
#include "inet/ftp_listing_time.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/python_reference.h"

namespace {

// A local date as python's time tuple: "(2003, 3, 5, 0, 0, 1)"; "" for none (-1).
struct Row {
    const wchar_t* line;
    const char* now;
    const char* expected;
};

const char* const kNow = "(2026, 6, 1, 12, 0, 0)";

const Row kRows[] = {
    { L"-rw-r--r--   1 owner group   1024 Mar  5 2003 name.txt", kNow, "(2003, 3, 5, 0, 0, 1)" },
    { L"-rw-r--r--   1 owner group   1024 Mar  5 14:07 name.txt", kNow, "(2026, 3, 5, 14, 7, 0)" },
    { L"drwxr-xr-x\t2 0 0 4096 Dec 16 10:06 folder", "(2026, 12, 20, 0, 0, 0)", "(2026, 12, 16, 10, 6, 0)" },
    // A clock time more than a day ahead is last year's; less than a day ahead is a clock
    // that runs a little fast.
    { L"-rw-r--r--   1 owner group   1024 Mar  5 14:07 name.txt", "(2026, 3, 1, 0, 0, 0)",
        "(2025, 3, 5, 14, 7, 0)" },
    { L"-rw-r--r--   1 owner group   1024 Mar  5 14:07 name.txt", "(2026, 3, 5, 10, 0, 0)",
        "(2026, 3, 5, 14, 7, 0)" },
    // Feb 29 only in a leap year: the most recent one not more than a day ahead.
    { L"-rw-r--r--   1 owner group   1024 Feb 29 10:00 name.txt", "(2028, 2, 28, 0, 0, 0)",
        "(2024, 2, 29, 10, 0, 0)" },
    { L"-rw-r--r--   1 owner group   1024 Feb 29 10:00 name.txt", "(2028, 2, 28, 12, 0, 0)",
        "(2028, 2, 29, 10, 0, 0)" },
    { L"-rw-r--r--   1 owner group   1024 Feb 29 10:00 name.txt", "(2027, 3, 1, 0, 0, 0)",
        "(2024, 2, 29, 10, 0, 0)" },
    { L"-rw-r--r--   1 owner group   1024 Feb 30 10:00 name.txt", kNow, "" },
    { L"-rw-r--r--   1 owner group   1024 Apr 31 10:00 name.txt", kNow, "" },
    // A name is the rest of the line: the UTF-8 bytes of 日本.txt as pure-ftpd lists them,
    // spaces, a leading dash.
    { L"-rw-r--r--    1 1000       1000              5 Mar  5  2003 \u00e6\u0097\u00a5\u00e6\u009c\u00ac.txt",
        kNow, "(2003, 3, 5, 0, 0, 1)" },
    { L"-rw-r--r--    1 1000       1000              5 Mar  5 14:07 \u00e6\u0097\u00a5\u00e6\u009c\u00ac.txt",
        kNow, "(2026, 3, 5, 14, 7, 0)" },
    { L"-rw-r--r--   1 owner group   1024 Mar  5 14:07 my file (1).txt", kNow, "(2026, 3, 5, 14, 7, 0)" },
    { L"-rw-r--r--   1 owner group   1024 Mar  5  2003 -rt.dat", kNow, "(2003, 3, 5, 0, 0, 1)" },
    { L"08-15-03  08:30PM       1024 \u00e6\u0097\u00a5\u00e6\u009c\u00ac.txt", kNow,
        "(2003, 8, 15, 20, 30, 0)" },
    { L"-rw-r--r--   1 owner group   1024 Mar  5  2003 ", kNow, "" },
    { L"08-15-03  08:30PM       1024 name.txt", kNow, "(2003, 8, 15, 20, 30, 0)" },
    { L"12-01-99  12:00AM       1024 name.txt", kNow, "(1999, 12, 1, 0, 0, 0)" },
    { L"12-01-99  12:15PM       1024 name.txt", kNow, "(1999, 12, 1, 12, 15, 0)" },
    { L"03-01-32  01:00AM       1024 name.txt", kNow, "(1932, 3, 1, 1, 0, 0)" },
    { L"03-01-31  01:00AM       1024 name.txt", kNow, "(2031, 3, 1, 1, 0, 0)" },
    { L"03-01-2004  01:00AM     1024 name.txt", kNow, "(2004, 3, 1, 1, 0, 0)" },
    { L"003-01-04  13:00AM      1024 name.txt", kNow, "(2004, 3, 1, 13, 0, 0)" },
    { L"13-01-04  01:00AM       1024 name.txt", kNow, "" },
    { L"03-01-04  13:00PM       1024 name.txt", kNow, "" },
    { L"03-01-10000  01:00AM    1024 name.txt", kNow, "" },
    { L"-rw-r--r--   1 owner group   1024 Foo  5 2003 name.txt", kNow, "" },
    { L"-rw-r--r--   1 owner group   1024 Mar 32 2003 name.txt", kNow, "" },
    { L"total 24", kNow, "" },
    { L"", kNow, "" },
};

// The calendar time of each tuple as python's mktime gives it for local time; -1 for "".
std::vector<long long> localTimes(const std::vector<std::string>& tuples)
{
    std::string script = "import time\n";
    for (const std::string& tuple : tuples) {
        script += tuple.empty()
            ? "print(-1)\n"
            : "print(int(time.mktime(" + tuple.substr(0, tuple.size() - 1) + ", 0, 0, -1))))\n";
    }
    std::istringstream output(fixture::runPython(script));
    std::vector<long long> times;
    for (long long t; output >> t;)
        times.push_back(t);
    return times;
}

} // namespace

TEST(FtpListingTime, EachFormGivesItsLocalTime)
{
    std::vector<std::string> tuples;
    for (const Row& row : kRows) {
        tuples.push_back(row.now);
        tuples.push_back(row.expected);
    }
    std::vector<long long> times = localTimes(tuples);
    ASSERT_EQ(times.size(), tuples.size());
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(kRows[i].line)));
        EXPECT_EQ(static_cast<long long>(CuFtpListingTime(kRows[i].line, times[2 * i])), times[2 * i + 1]);
    }
    EXPECT_EQ(CuFtpListingTime(nullptr, 0), -1);
}
