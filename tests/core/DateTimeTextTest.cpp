/*
 * Checks the text made from a fixed local time, first by one format string and then by a date
 * format and a time format joined. Both tests take their time from Sample, so expected strings can
 * be read against one set of values.
 */
#include "core/DateTimeText.h"

#include <gtest/gtest.h>

namespace {
// Month, day, minute and second are single digits and the hour is past noon, so padding and the
// 12-hour clock both show in the results.
LocalDateTime Sample()
{
    LocalDateTime t;
    t.year = 2009;
    t.month = 3;
    t.day = 7;
    t.hour = 14;
    t.minute = 5;
    t.second = 9;
    t.millisecond = 42;
    t.weekday = 6; // Saturday
    return t;
}
} // namespace

TEST(FormatDateTime, Specifiers)
{
    // In "hh:mm mm" only the first mm follows the hour and gives minutes, 05; the second gives the
    // month, 03.
    struct Case {
        const char* format;
        const char* text;
    } cases[] = {
        {"yyyy-mm-dd", "2009-03-07"},
        {"yy/m/d", "09/3/7"},
        {"hh:nn:ss.zzz", "14:05:09.042"},
        {"h:mm", "14:05"}, // m after an hour is minutes
        {"hh:mm mm", "14:05 03"},
        {"ddd dddd mmm mmmm", "Sat Saturday Mar March"},
        {"h:nn am/pm", "2:05 pm"},
        {"h:nn AM/PM", "2:05 PM"},
        {"hh a/p", "02 p"},
        {"'yyyy' \"at\" hh", "yyyy at 14"},
        {"YYYY_MM_DD-HH_NN_SS", "2009_03_07-14_05_09"},
        {"", ""},
        {"'unclosed", "unclosed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTime(c.format, Sample()), c.text) << c.format;
}

TEST(DateTimeString, ModesJoinAndTrim)
{
    const LocalDateTime t = Sample();
    EXPECT_EQ(DateTimeString(t, 0, "yyyy-mm-dd", "hh:nn"), "2009-03-07 14:05");
    EXPECT_EQ(DateTimeString(t, 1, "yyyy-mm-dd", "hh:nn"), "2009-03-07");
    EXPECT_EQ(DateTimeString(t, 2, "yyyy-mm-dd", "hh:nn"), "14:05");
    // A date format that gives blanks only: the time alone, no leading blank.
    EXPECT_EQ(DateTimeString(t, 0, "'   '", "hh:nn"), "14:05");
    // Empty formats: the system's, which are never empty.
    EXPECT_FALSE(DateTimeString(t, 1, "", "").empty());
    EXPECT_FALSE(DateTimeString(t, 2, "", "").empty());
}
