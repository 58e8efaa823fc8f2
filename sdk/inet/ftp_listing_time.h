// The modification time that one line of an FTP directory listing gives for its file:
// the Unix forms with a year or a clock time, and the MS-DOS form.
#pragma once

#include <ctime>

// Seconds since the epoch, the listing's time read as local time; -1 when no form matches
// or the date is out of range. A clock time carries no year: it is the year of now, or
// the one before when that would put the date more than a day after now, as ls means it.
time_t CuFtpListingTime(const wchar_t* line, time_t now);
