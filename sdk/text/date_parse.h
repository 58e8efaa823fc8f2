// CuDateParse: the common internet date forms (RFC 1123, RFC 850, asctime) and a numeric
// form with dashes, turned into calendar times.
#pragma once

#include <ctime>

// Seconds since 1970-01-01 00:00:00 UTC, or -1 for a text that is none of the forms or a
// field out of range. Read as local time unless the text marks the date as GMT. Uses
// wcstok2's hidden position and the process's time-zone state: one thread at a time.
time_t CuDateParse(const wchar_t* text);
