// CuDateParse: the common internet date forms (RFC 1123, RFC 850, asctime) and a numeric
// form with dashes, turned into calendar times.
#include "text/date_parse.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "core/owned_buffer.h"
#include "core/text_conversion.h"
#include "core/wide_runtime.h"

namespace {

const wchar_t* const kShortDays[] = { L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat", L"Sun" };
const wchar_t* const kLongDays[]
    = { L"Monday", L"Tuesday", L"Wednesday", L"Thursday", L"Friday", L"Saturday", L"Sunday" };
const wchar_t* const kMonths[]
    = { L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun", L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec" };
const wchar_t kBlanks[] = L" \t";
const wchar_t kGmt[] = L"GMT";

// A month or date word must fit a scratch of 64 characters with its terminator; the
// scans read one character more, so that a longer word is seen and refused.
const std::size_t kWordScratch = 64;
#define KIT_WORD_WIDTH "64"

struct DateFields {
    long year = 0;
    long month = 0; // 0-11
    long day = 0;
    long hour = 0;
    long minute = 0;
    long second = 0;
    bool gmt = false;
};

// The scans read longs, which saturate where an int would wrap; the fields keep 32 bits.
long clamped(long value) { return std::clamp<long>(value, INT32_MIN, INT32_MAX); }

template <class Char> long digitsIn(const Char* from, const Char* to)
{
    return std::count_if(from, to, [](Char c) { return c >= '0' && c <= '9'; });
}

// A year of one or two digits lies in the century around 2000: up to 31 it is 20xx,
// above it 19xx. Written with more digits, or negative, it is taken as written.
long fullYear(long year, long digits)
{
    year = clamped(year);
    if (digits > 2 || year < 0)
        return year;
    return year <= 31 ? 2000 + year : 1900 + year;
}

// Byte by byte, as the scans saw the low bytes of the text.
std::wstring widened(const char* bytes)
{
    std::wstring text;
    CuStrCpy16(text, bytes, 1, 0);
    return text;
}

// The first month whose name the word begins with, case-sensitively; -1 for none.
long monthOf(const wchar_t* word)
{
    for (long i = 0; i < 12; ++i)
        if (std::wcsncmp(word, kMonths[i], 3) == 0)
            return i;
    return -1;
}

bool fitsScratch(const char* word) { return std::strlen(word) < kWordScratch; }

const wchar_t* afterBlanks(const wchar_t* text) { return text + std::wcsspn(text, kBlanks); }

// Every scan runs on the low bytes of the text, as the rest of the library narrows.
Util::CuOwned<char> narrowed(const wchar_t* text) { return Util::CuOwned<char>(CuStrDup8(text)); }

// 2004-1-15-10-30-0 (local) or 2004-1-15-10-30-0-GMT.
bool readNumeric(const wchar_t* date, DateFields& f)
{
    Util::CuOwned<char> bytes = narrowed(date);
    long month = 0;
    if (bytes == nullptr
        || std::sscanf(bytes.get(), "%ld-%ld-%ld-%ld-%ld-%ld-", &f.year, &month, &f.day, &f.hour, &f.minute,
               &f.second)
            != 6)
        return false;
    f.year = clamped(f.year);
    f.month = clamped(month) - 1;
    const wchar_t* dash = std::wcsrchr(date, L'-');
    f.gmt = dash != nullptr && std::wcscmp(dash + 1, kGmt) == 0;
    return true;
}

// Sun, 06 Nov 1994 08:49:37 GMT; afterComma is the text after the comma.
bool readRfc1123(const wchar_t* afterComma, DateFields& f)
{
    Util::CuOwned<char> bytes = narrowed(afterBlanks(afterComma));
    char month[kWordScratch + 1];
    int yearFrom = 0, yearTo = 0;
    if (bytes == nullptr
        || std::sscanf(bytes.get(), "%ld %" KIT_WORD_WIDTH "s %n%ld%n %ld:%ld:%ld", &f.day, month, &yearFrom,
               &f.year, &yearTo, &f.hour, &f.minute, &f.second)
            != 6
        || !fitsScratch(month))
        return false;
    f.year = fullYear(f.year, digitsIn(bytes.get() + yearFrom, bytes.get() + yearTo));
    f.month = monthOf(widened(month).c_str());
    f.gmt = std::wcsstr(afterComma, kGmt) != nullptr;
    return true;
}

// Sun Nov  6 08:49:37 1994, always local; afterName is the text after the day name.
bool readAsctime(const wchar_t* afterName, DateFields& f)
{
    Util::CuOwned<char> bytes = narrowed(afterBlanks(afterName));
    char month[kWordScratch + 1];
    int yearFrom = 0, yearTo = 0;
    if (bytes == nullptr
        || std::sscanf(bytes.get(), "%" KIT_WORD_WIDTH "s %ld %ld:%ld:%ld %n%ld%n", month, &f.day, &f.hour,
               &f.minute, &f.second, &yearFrom, &f.year, &yearTo)
            != 6
        || !fitsScratch(month))
        return false;
    f.year = fullYear(f.year, digitsIn(bytes.get() + yearFrom, bytes.get() + yearTo));
    f.month = monthOf(widened(month).c_str());
    return true;
}

// Sunday, 06-Nov-94 08:49:37 GMT; the long name must be the short one's.
bool readRfc850(const wchar_t* date, int dayIndex, DateFields& f)
{
    std::size_t nameLength = std::wcslen(kLongDays[dayIndex]);
    if (std::wcsncmp(date, kLongDays[dayIndex], nameLength) != 0 || date[nameLength] != L',')
        return false;
    const wchar_t* afterComma = date + nameLength + 1;
    Util::CuOwned<char> bytes = narrowed(afterBlanks(afterComma));
    char word[kWordScratch + 1];
    if (bytes == nullptr
        || std::sscanf(bytes.get(), "%" KIT_WORD_WIDTH "s %ld:%ld:%ld", word, &f.hour, &f.minute, &f.second)
            != 4
        || !fitsScratch(word))
        return false;
    std::wstring dateWord = widened(word);
    wchar_t* day = wcstok2(dateWord.data(), L"-");
    wchar_t* month = wcstok2(nullptr, L"-");
    wchar_t* year = wcstok2(nullptr, L"-");
    if (day == nullptr || month == nullptr || year == nullptr)
        return false;
    f.day = clamped(std::wcstol(day, nullptr, 10));
    wchar_t* yearEnd = nullptr;
    long written = std::wcstol(year, &yearEnd, 10);
    f.year = fullYear(written, digitsIn<wchar_t>(year, yearEnd));
    f.month = monthOf(month);
    f.gmt = std::wcsstr(afterComma, kGmt) != nullptr;
    return true;
}

// The forms that begin with a day name, told apart by the character after it.
bool readNamed(const wchar_t* date, DateFields& f)
{
    int dayIndex = 0;
    while (dayIndex < 7 && std::wcsncmp(date, kShortDays[dayIndex], 3) != 0)
        ++dayIndex;
    if (dayIndex == 7)
        return false;
    switch (date[3]) {
    case L',':
        return readRfc1123(date + 4, f);
    case L' ':
    case L'\t':
        return readAsctime(date + 3, f);
    case 0:
        return false;
    default:
        return readRfc850(date, dayIndex, f);
    }
}

bool inRange(const DateFields& f)
{
    return f.month >= 0 && f.month <= 11 && f.day >= 1 && f.day <= 31 && f.hour >= 0 && f.hour <= 23
        && f.minute >= 0 && f.minute <= 59 && f.second >= 0 && f.second <= 59;
}

} // namespace

time_t CuDateParse(const wchar_t* text)
{
    const wchar_t* date = afterBlanks(text);
    DateFields f;
    bool read = *date >= L'0' && *date <= L'9' ? readNumeric(date, f) : readNamed(date, f);
    // A year that a broken-down time cannot hold is out of range too.
    if (!read || !inRange(f) || f.year - 1900 < INT_MIN || f.year - 1900 > INT_MAX)
        return -1;
    struct tm fields = {};
    fields.tm_sec = static_cast<int>(f.second);
    fields.tm_min = static_cast<int>(f.minute);
    fields.tm_hour = static_cast<int>(f.hour);
    fields.tm_mday = static_cast<int>(f.day);
    fields.tm_mon = static_cast<int>(f.month);
    fields.tm_year = static_cast<int>(f.year - 1900);
    fields.tm_isdst = -1;
    // timegm reads the fields as UTC without touching the process's time zone.
    if (f.gmt)
        return timegm(&fields);
    tzset();
    return mktime(&fields);
}
