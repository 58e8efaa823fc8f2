// The time of one line of an FTP directory listing, by the three forms servers write:
// each becomes an asctime-form text that the date parser reads as local time.
#include "inet/ftp_listing_time.h"

#include <climits>
#include <cwchar>
#include <string>

#include "core/formatted_output.h"
#include "text/date_parse.h"
#include "text/regex.h"

namespace {

// Permissions, links, owner, group, size, month, day, year or clock time, name. A name
// is the rest of the line, whatever its bytes (a UTF-8 name is listed as it is).
const char* const kUnixWithYear
    = "([rwx\\-]+)[ \t]+([0-9]+)[ \t]+([a-zA-Z_0-9]+)[ \t]+([a-zA-Z_0-9]+)[ \t]+([0-9]+)"
      "[ \t]+([a-zA-Z]+)[ \t]+([0-9]+)[ \t]+([0-9]+)[ \t]+(.+)";
const char* const kUnixWithClockTime
    = "([rwx\\-]+)[ \t]+([0-9]+)[ \t]+([a-zA-Z_0-9]+)[ \t]+([a-zA-Z_0-9]+)[ \t]+([0-9]+)"
      "[ \t]+([a-zA-Z]+)[ \t]+([0-9]+)[ \t]+([0-9:]+)[ \t]+(.+)";
// Month-day-year, hour:minute with AM or PM, size, name.
const char* const kMsDos
    = "([0-9]+)\\-([0-9]+)\\-([0-9]+)[ \t]+([0-9]+):([0-9]+)(AM|PM)[ \t]+([0-9]+)[ \t]+(.+)";

const wchar_t* const kMonths[]
    = { L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun", L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec" };

const time_t kDay = 24 * 60 * 60;

// The patterns give digits only; a run too long for 32 bits is clamped.
long decimal(const std::wstring& digits)
{
    long value = std::wcstol(digits.c_str(), nullptr, 10);
    return value > INT_MAX ? INT_MAX : value;
}

time_t unixWithYear(const std::wstring& line, const CuPRegex::Spans& spans)
{
    std::wstring text = L"Sun " + CuPRegex::substr(line, spans, 6) + L" " + CuPRegex::substr(line, spans, 7)
        + L" 00:00:01 " + CuPRegex::substr(line, spans, 8);
    return CuDateParse(text.c_str());
}

// ls leaves the year out for the last six months: the year is the most recent one, not
// more than a day after now (a clock a little fast), in which the date exists.
time_t unixWithClockTime(const std::wstring& line, const CuPRegex::Spans& spans, time_t now)
{
    // Feb 29 comes back within eight years (2096, then 2104).
    const int kYearsWithoutLeapDay = 8;
    std::wstring date = L"Sun " + CuPRegex::substr(line, spans, 6) + L" " + CuPRegex::substr(line, spans, 7)
        + L" " + CuPRegex::substr(line, spans, 8) + L":00 ";
    long day = decimal(CuPRegex::substr(line, spans, 7));
    tm local {};
    if (localtime_r(&now, &local) == nullptr)
        return -1;
    int year = local.tm_year + 1900;
    for (int back = 0; back <= kYearsWithoutLeapDay; ++back) {
        std::wstring text;
        CuSPrintf(text, L"%ls%d", date.c_str(), year - back);
        time_t t = CuDateParse(text.c_str());
        if (t == -1)
            return -1;
        // A day the month lacks in that year comes back as one of the next month.
        tm found {};
        if (t <= now + kDay && localtime_r(&t, &found) != nullptr && found.tm_mday == day)
            return t;
    }
    return -1;
}

time_t msDos(const std::wstring& line, const CuPRegex::Spans& spans)
{
    long month = decimal(CuPRegex::substr(line, spans, 1));
    if (month < 1 || month > 12)
        return -1;
    long hour = decimal(CuPRegex::substr(line, spans, 4));
    bool pm = CuPRegex::substr(line, spans, 6) == L"PM";
    if (!pm && hour == 12)
        hour = 0;
    else if (pm && hour != 12)
        hour += 12;
    if (hour > 23)
        return -1;
    long year = decimal(CuPRegex::substr(line, spans, 3));
    if (year > 9999)
        return -1;
    if (year <= 31)
        year += 2000;
    else if (year <= 99)
        year += 1900;
    std::wstring text;
    CuSPrintf(text, L"Sun %ls %ls %d:%ls:00 %d", kMonths[month - 1], CuPRegex::substr(line, spans, 2).c_str(),
        static_cast<int>(hour), CuPRegex::substr(line, spans, 5).c_str(), static_cast<int>(year));
    return CuDateParse(text.c_str());
}

} // namespace

time_t CuFtpListingTime(const wchar_t* line, time_t now)
{
    if (line == nullptr)
        return -1;
    std::wstring subject(line);
    try {
        CuPRegex::Spans spans = CuPRegex(kUnixWithYear, 0).match(subject, 0);
        if (!spans.empty())
            return unixWithYear(subject, spans);
        spans = CuPRegex(kUnixWithClockTime, 0).match(subject, 0);
        if (!spans.empty())
            return unixWithClockTime(subject, spans, now);
        spans = CuPRegex(kMsDos, 0).match(subject, 0);
        if (!spans.empty())
            return msDos(subject, spans);
    } catch (const CuPRegex::exception&) {
        // Memory or a match limit can fail; the time is then unknown.
    }
    return -1;
}
