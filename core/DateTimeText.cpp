/*
 * Expands a format string into date and time text in one left-to-right pass: quoted text and
 * half-day markers are handled first, then runs of one letter, and what is left is copied.
 * Composite codes such as "c" call FormatDateTime again with a format of their own. The system
 * formats come from the C library as strftime patterns and are translated into the same syntax, so
 * one formatter serves both stored and system formats. DateTimeString picks and joins the parts,
 * and GetNowString feeds it the clock.
 */
#include "core/DateTimeText.h"

#include "core/TextTrim.h"

#include <langinfo.h>
#include <sys/time.h>

#include <cctype>
#include <ctime>

namespace {

const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// Pads with zeros on the left and drops the sign; a longer number is not cut. Num(7, 3) gives
// "007", Num(2026, 2) gives "2026".
std::string Num(int v, int width)
{
    std::string s = std::to_string(v < 0 ? -v : v);
    while (int(s.size()) < width)
        s.insert(s.begin(), '0');
    return s;
}

// `word` must be lower-case, since only the text's side is lowered. A text that ends before the
// word does is no match, so any `pos` may be passed.
bool StartsNoCase(const std::string& s, size_t pos, const char* word)
{
    for (size_t i = 0; word[i]; ++i)
        if (pos + i >= s.size() || std::tolower(static_cast<unsigned char>(s[pos + i])) != word[i])
            return false;
    return true;
}

// `pos` must be inside the text. Case is ignored, so "MMmm" at 0 is one run of 4.
size_t RunLength(const std::string& s, size_t pos)
{
    const int c = std::tolower(static_cast<unsigned char>(s[pos]));
    size_t n = 0;
    while (pos + n < s.size() && std::tolower(static_cast<unsigned char>(s[pos + n])) == c)
        ++n;
    return n;
}

// True when the format has a half-day marker, so hours are 12-hour.
bool HasAmPm(const std::string& f)
{
    for (size_t i = 0; i < f.size(); ++i) {
        // Markers inside quotes are literal text and must not switch the hours to 12-hour. An
        // unclosed quote makes the rest literal, just as FormatDateTime reads it.
        if (f[i] == '"' || f[i] == '\'') {
            const size_t end = f.find(f[i], i + 1);
            if (end == std::string::npos)
                return false;
            i = end;
        } else if (StartsNoCase(f, i, "am/pm") || StartsNoCase(f, i, "a/p") || StartsNoCase(f, i, "ampm")) {
            return true;
        }
    }
    return false;
}

// strftime conversions of the locale's formats into ours.
std::string FromStrftime(const char* fmt)
{
    std::string out;
    for (const char* p = fmt; p && *p; ++p) {
        // Letters standing by themselves in the locale's pattern are quoted, or FormatDateTime
        // would take them for codes: a plain "h" would print the hour.
        if (*p != '%') {
            if (std::isalpha(static_cast<unsigned char>(*p)))
                out += std::string("\"") + *p + "\"";
            else
                out += *p;
            continue;
        }
        ++p;
        // Skips the modifiers and padding flags between '%' and the letter, so "%Ey" and "%-d" are
        // handled as "%y" and "%d".
        while (*p == 'E' || *p == 'O' || *p == '-' || *p == '_' || *p == '0')
            ++p;
        switch (*p) {
        case 'd': out += "dd"; break;
        case 'e': out += "d"; break;
        case 'm': out += "mm"; break;
        case 'y': out += "yy"; break;
        case 'Y': out += "yyyy"; break;
        case 'b': case 'h': out += "mmm"; break;
        case 'B': out += "mmmm"; break;
        case 'a': out += "ddd"; break;
        case 'A': out += "dddd"; break;
        case 'H': out += "hh"; break;
        // The same code as for 'H': our syntax has no separate 12-hour letter. The marker that
        // "%p" adds makes the difference, so "%I:%M %p" becomes "hh:nn AM/PM".
        case 'I': out += "hh"; break;
        case 'l': out += "h"; break;
        // "nn" instead of "mm" keeps minutes apart from months wherever they stand in the format.
        case 'M': out += "nn"; break;
        case 'S': out += "ss"; break;
        case 'p': out += "AM/PM"; break;
        case 'D': out += "mm/dd/yy"; break;
        case 'F': out += "yyyy-mm-dd"; break;
        case 'T': out += "hh:nn:ss"; break;
        case 'R': out += "hh:nn"; break;
        case 'r': out += "hh:nn:ss AM/PM"; break;
        case '%': out += '%'; break;
        // A pattern ending in a lone '%' must stop here; the loop's next step would move past the
        // terminator.
        case '\0': return out;
        default: break; // time zone and the like: left out
        }
    }
    return out;
}

} // namespace

LocalDateTime CurrentLocalDateTime()
{
    // One reading supplies both the seconds and the milliseconds, so the two belong to the same
    // instant.
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    std::tm tm{};
    const time_t secs = tv.tv_sec;
    ::localtime_r(&secs, &tm);
    LocalDateTime t;
    // The C library counts years from 1900 and months from 0; ours are the calendar's numbers.
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.millisecond = int(tv.tv_usec / 1000);
    t.weekday = tm.tm_wday;
    return t;
}

std::string SystemShortDateFormat()
{
    // The pattern is copied at once, because a later nl_langinfo or setlocale call may overwrite
    // the library's text.
    const std::string f = FromStrftime(nl_langinfo(D_FMT));
    return f.empty() ? "yyyy-mm-dd" : f;
}

std::string SystemLongTimeFormat()
{
    const std::string f = FromStrftime(nl_langinfo(T_FMT));
    return f.empty() ? "hh:nn:ss" : f;
}

std::string FormatDateTime(const std::string& f, const LocalDateTime& t)
{
    const bool twelveHour = HasAmPm(f);
    std::string out;
    bool lastWasHour = false;
    for (size_t i = 0; i < f.size();) {
        const char c = f[i];
        const int lc = std::tolower(static_cast<unsigned char>(c));
        // Without a closing quote the rest of the format is literal. The `continue` skips the
        // update of lastWasHour, so minutes are still recognised in h"h"mm.
        if (c == '"' || c == '\'') {
            const size_t end = f.find(c, i + 1);
            out += f.substr(i + 1, (end == std::string::npos ? f.size() : end) - i - 1);
            i = end == std::string::npos ? f.size() : end + 1;
            continue;
        }
        // Markers are tested before letter runs, or the "m" in them would be read as a month. The
        // case of the marker's first letter sets the case of the output.
        if (StartsNoCase(f, i, "am/pm")) {
            const bool upper = std::isupper(static_cast<unsigned char>(c));
            out += t.hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
            i += 5;
            continue;
        }
        if (StartsNoCase(f, i, "a/p")) {
            const bool upper = std::isupper(static_cast<unsigned char>(c));
            out += t.hour < 12 ? (upper ? "A" : "a") : (upper ? "P" : "p");
            i += 3;
            continue;
        }
        if (StartsNoCase(f, i, "ampm")) {
            out += t.hour < 12 ? "AM" : "PM";
            i += 4;
            continue;
        }
        // Only letters form runs; any other character is copied singly.
        const size_t n = std::isalpha(static_cast<unsigned char>(c)) ? RunLength(f, i) : 1;
        bool hour = false;
        switch (lc) {
        case 'd':
            if (n == 1) out += std::to_string(t.day);
            else if (n == 2) out += Num(t.day, 2);
            else if (n == 3) out += kShortDays[(t.weekday % 7 + 7) % 7];
            else if (n == 4) out += kLongDays[(t.weekday % 7 + 7) % 7];
            else if (n == 5) out += FormatDateTime(SystemShortDateFormat(), t);
            else out += FormatDateTime("dddd, mmmm d, yyyy", t);
            break;
        case 'm': {
            const int month = (t.month - 1) % 12;
            // In "hh:mm" the "mm" is minutes, in "yyyy-mm" the month. Three or more letters are a
            // month name even after an hour.
            if (lastWasHour && n <= 2)
                out += n == 1 ? std::to_string(t.minute) : Num(t.minute, 2);
            else if (n == 1) out += std::to_string(t.month);
            else if (n == 2) out += Num(t.month, 2);
            else if (n == 3) out += kShortMonths[month < 0 ? 0 : month];
            else out += kLongMonths[month < 0 ? 0 : month];
            break;
        }
        case 'y':
            out += n <= 2 ? Num(t.year % 100, 2) : Num(t.year, 4);
            break;
        case 'h': {
            int h = t.hour;
            if (twelveHour) {
                // Hours 0 and 12 both show as 12, and 13 shows as 1.
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += n == 1 ? std::to_string(h) : Num(h, 2);
            hour = true;
            break;
        }
        case 'n':
            out += n == 1 ? std::to_string(t.minute) : Num(t.minute, 2);
            break;
        case 's':
            out += n == 1 ? std::to_string(t.second) : Num(t.second, 2);
            break;
        case 'z':
            out += n < 3 ? std::to_string(t.millisecond) : Num(t.millisecond, 3);
            break;
        case 't':
            // The nested call looks for a half-day marker in its own format, so "hh:nn" stays
            // 24-hour whatever the outer format holds.
            out += FormatDateTime(n == 1 ? "hh:nn" : SystemLongTimeFormat(), t);
            break;
        case 'c':
            out += FormatDateTime(SystemShortDateFormat(), t) + " " + FormatDateTime(SystemLongTimeFormat(), t);
            break;
        default:
            out.append(f, i, n);
            break;
        }
        // "m" means minutes after an hour, even across separators such as ':'.
        if (hour)
            lastWasHour = true;
        else if (std::isalpha(static_cast<unsigned char>(c)))
            lastWasHour = false;
        i += n;
    }
    return out;
}

std::string DateTimeString(const LocalDateTime& when, int mode, const std::string& dateFormat,
                           const std::string& timeFormat)
{
    std::string date, time;
    if (mode != 2)
        date = TrimBlanks(FormatDateTime(dateFormat.empty() ? SystemShortDateFormat() : dateFormat, when));
    if (mode != 1)
        time = TrimBlanks(FormatDateTime(timeFormat.empty() ? SystemLongTimeFormat() : timeFormat, when));
    if (mode == 1)
        return date;
    if (mode == 2)
        return time;
    return date.empty() ? time : date + " " + time;
}

std::string GetNowString(int mode, const std::string& dateFormat, const std::string& timeFormat)
{
    // The clock is read once for both parts; two readings around midnight could pair the old date
    // with the new time.
    return DateTimeString(CurrentLocalDateTime(), mode, dateFormat, timeFormat);
}
