#pragma once
// Date and time as text, in the class library's FormatDateTime syntax, which
// the stored DateFormat and TimeFormat settings use:
//   d dd ddd dddd      day, two-digit day, short and long day name
//   ddddd dddddd       the system's short date; long date
//   m mm mmm mmmm      month (minutes right after h/hh), names
//   yy yyyy            year
//   h hh  n nn  s ss   hour, minute, second (12-hour with am/pm or a/p)
//   z zzz              milliseconds
//   t tt  c            the system's short time, long time; date and time
//   am/pm a/p ampm     the half-day marker
//   / :                date and time separators
//   "..." '...'        literal text
// Letters are matched without case; everything else is copied. Names are
// English. Any thread: no shared state.

#include <string>

struct LocalDateTime {
    int year = 1970, month = 1, day = 1; // month 1..12, day 1..31
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int weekday = 4; // 0 Sunday .. 6 Saturday
};

LocalDateTime CurrentLocalDateTime();

// The system's short date and long time formats in the syntax above, from
// the C library's locale (LC_TIME).
std::string SystemShortDateFormat();
std::string SystemLongTimeFormat();

std::string FormatDateTime(const std::string& format, const LocalDateTime& when);

// Mode 1 the date, 2 the time, any other both joined by one blank (left out
// when the date part is empty). An empty format means the system's. Each
// part is trimmed.
std::string GetNowString(int mode, const std::string& dateFormat, const std::string& timeFormat);
std::string DateTimeString(const LocalDateTime& when, int mode, const std::string& dateFormat,
                           const std::string& timeFormat);
