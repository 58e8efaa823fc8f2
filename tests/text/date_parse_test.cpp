// Tests of CuDateParse: every form, the two-digit year pivot, range checks and refusals,
// checked against python3's email.utils, calendar.timegm and time.mktime in UTC and in a
// zone five hours west of it without daylight saving.
#include "text/date_parse.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "support/python_reference.h"

namespace {

enum class Expect {
    Email, // what email.utils.parsedate_to_datetime makes of the text
    Utc, // the fields read as UTC (calendar.timegm)
    Local, // the fields read as local time (time.mktime)
    Refused, // -1
};

struct DateRow {
    std::string text;
    Expect expect;
    std::array<int, 6> fields; // year, month 1-12, day, hour, minute, second
};

// The process's zone for the test's length; python, started from the test, inherits it.
class TimeZone : public ::testing::Test {
protected:
    TimeZone()
    {
        const char* previous = std::getenv("TZ");
        hadZone = previous != nullptr;
        if (hadZone)
            previousZone = previous;
    }
    ~TimeZone() override
    {
        if (hadZone)
            setenv("TZ", previousZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    void use(const char* zone) { setenv("TZ", zone, 1); }

private:
    bool hadZone = false;
    std::string previousZone;
};

std::string pythonRows(const std::vector<DateRow>& rows)
{
    std::string script = "import calendar, email.utils, time\n"
                         "rows = [\n";
    for (const DateRow& row : rows) {
        std::string fields;
        for (int field : row.fields)
            fields += std::to_string(field) + ", ";
        script += "  (" + std::to_string(static_cast<int>(row.expect)) + ", '" + row.text + "', (" + fields
            + ")),\n";
    }
    script += "]\n"
              "for expect, text, fields in rows:\n"
              "    if expect == 0:\n"
              "        print(int(email.utils.parsedate_to_datetime(text).timestamp()))\n"
              "    elif expect == 1:\n"
              "        print(calendar.timegm(fields))\n"
              "    elif expect == 2:\n"
              "        print(int(time.mktime(fields + (0, 0, -1))))\n"
              "    else:\n"
              "        print(-1)\n";
    return script;
}

std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

const std::vector<DateRow>& dateRows()
{
    const std::string longMonth = "Nov" + std::string(61, 'x'); // 64 characters: no room for the terminator
    const std::string fittingMonth = "Nov" + std::string(60, 'x');
    const std::string longDateWord = "06-Nov-94" + std::string(55, 'x');
    const std::string fittingDateWord = "06-Nov-94" + std::string(54, 'x');
    static const std::vector<DateRow> rows = {
        // The three HTTP forms, in every zone and with leading blanks.
        { "Sun, 06 Nov 1994 08:49:37 GMT", Expect::Email, {} },
        { "Sunday, 06-Nov-94 08:49:37 GMT", Expect::Email, {} },
        { "Sun Nov  6 08:49:37 1994", Expect::Email, {} },
        { "  Sun Nov  6 08:49:37 1994", Expect::Email, {} },
        { "\t Sun, 06 Nov 1994 08:49:37 GMT", Expect::Email, {} },
        { "Sun,\t06 Nov 1994 08:49:37 GMT", Expect::Email, {} },
        { "Sun, 06 November 1994 08:49:37 GMT", Expect::Email, {} },
        { "Sunday, 08-Nov-09 10:00:00 GMT", Expect::Email, {} },
        { "Sunday,06-Nov-94 08:49:37 GMT", Expect::Email, {} },
        { "Thu, 01 Jan 1970 00:00:00 GMT", Expect::Email, {} },
        { "Mon, 29 Feb 2016 12:00:00 GMT", Expect::Email, {} },
        { "Sun, 06 Nov 1994 08:49:37", Expect::Email, {} },
        { "Sat Jul  4 23:59:59 2026", Expect::Email, {} },
        // Two-digit years in every named form, where python's pivot agrees.
        { "Sun, 06 Nov 94 08:49:37 GMT", Expect::Email, {} },
        { "Sat, 01 Jan 05 00:00:00 GMT", Expect::Email, {} },
        { "Sun Nov  6 08:49:37 94", Expect::Email, {} },
        // The numeric form: GMT only when the text after its last '-' is exactly that.
        { "1994-11-6-8-49-37-GMT", Expect::Utc, { 1994, 11, 6, 8, 49, 37 } },
        { "1994-11-6-8-49-37", Expect::Local, { 1994, 11, 6, 8, 49, 37 } },
        { "2004-1-15-10-30-0-GMT", Expect::Utc, { 2004, 1, 15, 10, 30, 0 } },
        { "2004-1-15-10-30-0-", Expect::Local, { 2004, 1, 15, 10, 30, 0 } },
        { "2004-1-15-10-30-0-GMT ", Expect::Local, { 2004, 1, 15, 10, 30, 0 } },
        { " 2004-01-15-10-30-00-xGMT", Expect::Local, { 2004, 1, 15, 10, 30, 0 } },
        // GMT anywhere after the comma; anything else is local.
        { "Sun, 06 Nov 1994 08:49:37 +0000", Expect::Local, { 1994, 11, 6, 8, 49, 37 } },
        { "Sun, 06 Nov 1994 08:49:37 xGMTx", Expect::Utc, { 1994, 11, 6, 8, 49, 37 } },
        { "Sunday, 06-Nov-94 08:49:37", Expect::Local, { 1994, 11, 6, 8, 49, 37 } },
        { "Sun Nov  6 08:49:37 1994 GMT", Expect::Local, { 1994, 11, 6, 8, 49, 37 } },
        // The day name is not checked against the date; a month word is its prefix.
        { "Mon, 06 Nov 1994 08:49:37 GMT", Expect::Utc, { 1994, 11, 6, 8, 49, 37 } },
        { "Monday, 06-Nov-94 08:49:37 GMT", Expect::Utc, { 1994, 11, 6, 8, 49, 37 } },
        { "Sun, 06 Novx 1994 08:49:37 GMT", Expect::Utc, { 1994, 11, 6, 8, 49, 37 } },
        { "Sun, 31 Nov 1994 08:49:37 GMT", Expect::Utc, { 1994, 11, 31, 8, 49, 37 } },
        { "Sun, 06 Nov 1994 8:9:7 GMT", Expect::Utc, { 1994, 11, 6, 8, 9, 7 } },
        // Years: the pivot at 31 in every named form, more digits taken as written.
        { "Sunday, 06-Nov-1994 08:49:37 GMT", Expect::Utc, { 1994, 11, 6, 8, 49, 37 } },
        { "Sunday, 06-Nov-094 08:49:37 GMT", Expect::Utc, { 94, 11, 6, 8, 49, 37 } },
        { "Sunday, 06-Nov-31 08:49:37 GMT", Expect::Utc, { 2031, 11, 6, 8, 49, 37 } },
        { "Sunday, 06-Nov-32 08:49:37 GMT", Expect::Utc, { 1932, 11, 6, 8, 49, 37 } },
        { "Sunday, 06-Nov-5 08:49:37 GMT", Expect::Utc, { 2005, 11, 6, 8, 49, 37 } },
        { "Sun, 06 Nov 32 08:49:37 GMT", Expect::Utc, { 1932, 11, 6, 8, 49, 37 } },
        { "Sun, 06 Nov 0094 08:49:37 GMT", Expect::Utc, { 94, 11, 6, 8, 49, 37 } },
        { "Sun Nov  6 08:49:37 31", Expect::Local, { 2031, 11, 6, 8, 49, 37 } },
        { "Sun Nov  6 08:49:37 68", Expect::Local, { 1968, 11, 6, 8, 49, 37 } },
        // Words up to the scratch's 63 characters and a terminator.
        { "Sun, 06 " + fittingMonth + " 1994 08:49:37 GMT", Expect::Utc, { 1994, 11, 6, 8, 49, 37 } },
        { "Sunday, " + fittingDateWord + " 08:49:37 GMT", Expect::Utc, { 1994, 11, 6, 8, 49, 37 } },
        { "Sun, 06 " + longMonth + " 1994 08:49:37 GMT", Expect::Refused, {} },
        { "Sun " + longMonth + "  6 08:49:37 1994", Expect::Refused, {} },
        { "Sunday, " + longDateWord + " 08:49:37 GMT", Expect::Refused, {} },
        // Refusals: names, month words, missing fields and tokens, ranges.
        { "Sun, 06 nov 1994 08:49:37 GMT", Expect::Refused, {} },
        { "Sun, 06 No 1994 08:49:37 GMT", Expect::Refused, {} },
        { "Tuesday 06-Nov-94 08:49:37", Expect::Refused, {} },
        { "Suntag, 06-Nov-94 08:49:37 GMT", Expect::Refused, {} },
        { "Xyz, 06 Nov 1994", Expect::Refused, {} },
        { "sun, 06 Nov 1994 08:49:37 GMT", Expect::Refused, {} },
        { "Sun", Expect::Refused, {} },
        { "Su", Expect::Refused, {} },
        { "", Expect::Refused, {} },
        { "  \t", Expect::Refused, {} },
        { "Sun, 06 Nov 1994 08:49 GMT", Expect::Refused, {} },
        { "Sun Nov  6 08:49:37", Expect::Refused, {} },
        { "Sunday, 06-Nov 08:49:37 GMT", Expect::Refused, {} },
        { "Sunday, 06 08:49:37 GMT", Expect::Refused, {} },
        { "Sunday, --- 08:49:37 GMT", Expect::Refused, {} },
        { "Sunday, 06-Xyz-94 08:49:37 GMT", Expect::Refused, {} },
        { "Sun, 06 Nov 1994 24:00:00 GMT", Expect::Refused, {} },
        { "Sun, 06 Nov 1994 23:60:00 GMT", Expect::Refused, {} },
        { "Sun, 06 Nov 1994 23:59:60 GMT", Expect::Refused, {} },
        { "Sun, 06 Nov 1994 -1:00:00 GMT", Expect::Refused, {} },
        { "Sun, 00 Nov 1994 08:49:37 GMT", Expect::Refused, {} },
        { "Sun, 32 Nov 1994 08:49:37 GMT", Expect::Refused, {} },
        { "2004-13-1-0-0-0", Expect::Refused, {} },
        { "2004-0-1-0-0-0", Expect::Refused, {} },
        { "2004-1-15-10-30", Expect::Refused, {} },
        // Numbers beyond 32 bits saturate instead of wrapping into the range.
        { "Sun, 06 Nov 1994 4294967304:00:00 GMT", Expect::Refused, {} },
        { "Sun, 4294967302 Nov 1994 08:49:37 GMT", Expect::Refused, {} },
        { "Sunday, 4294967302-Nov-94 08:49:37 GMT", Expect::Refused, {} },
        { "2004-4294967297-1-0-0-0-GMT", Expect::Refused, {} },
        { "Sun, 06 Nov -2147483648 08:49:37 GMT", Expect::Refused, {} },
        { "Sun, 06 Nov -99999999999999999999 08:49:37 GMT", Expect::Refused, {} },
    };
    return rows;
}

TEST_F(TimeZone, AgreesWithPythonInUtcAndFiveHoursWest)
{
    const std::vector<DateRow>& rows = dateRows();
    for (const char* zone : { "UTC0", "EST5" }) {
        use(zone);
        std::istringstream expected(fixture::runPython(pythonRows(rows)));
        for (const DateRow& row : rows) {
            long long want = 0;
            ASSERT_TRUE(expected >> want) << zone;
            EXPECT_EQ(static_cast<long long>(CuDateParse(wide(row.text).c_str())), want)
                << zone << ": " << row.text;
        }
    }
}

TEST_F(TimeZone, ThePartsExamples)
{
    use("EST5");
    EXPECT_EQ(CuDateParse(L"Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
    EXPECT_EQ(CuDateParse(L"Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
    EXPECT_EQ(CuDateParse(L"1994-11-6-8-49-37-GMT"), 784111777);
    EXPECT_EQ(CuDateParse(L"Sun Nov  6 08:49:37 1994"), 784129777);
    EXPECT_EQ(CuDateParse(L"1994-11-6-8-49-37"), 784129777);
    use("UTC0");
    EXPECT_EQ(CuDateParse(L"Sun Nov  6 08:49:37 1994"), 784111777);
}

// The scans see the low byte of each character, as everything the library narrows.
TEST_F(TimeZone, CharactersBeyondLatin1CountByTheirLowByte)
{
    use("UTC0");
    EXPECT_EQ(CuDateParse(L"Sun, \u0130\u0136 Nov 1994 08:49:37 GMT"), 784111777);
    EXPECT_EQ(CuDateParse(L"Sun, 06 Nov 1994 08:49:37 \u0100GMT"), 784111777);
    EXPECT_EQ(CuDateParse(L"Sun, 06 Nov\u0100 1994 08:49:37 GMT"), -1);
}

} // namespace
