#include <gtest/gtest.h>

#include <limits>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Time.h"

using namespace foundation;

namespace {

TEST(Time, LocalHoursAgainstGmtPlus8UnderInjectedZones) {
    // 2023-11-14 22:13:20 UTC.
    const double t = 1700000000;
    struct Case {
        int offset;
        std::string local;
    };
    const Case cases[] = {
        {0, "2023-11-14 22:13:20"},
        {9 * 3600, "2023-11-15 07:13:20"},
        {5 * 3600 + 1800, "2023-11-15 03:43:20"},
        {-5 * 3600, "2023-11-14 17:13:20"},
    };
    for (const auto& c : cases) {
        TimeZone::setLocal(TimeZone::fixed(c.offset));
        EXPECT_EQ(formatDate(t, "yyyy-MM-dd HH:mm:ss"), c.local) << c.offset;
        EXPECT_EQ(formatDate(t, "yyyy-MM-dd HH:mm:ss", TimeZone::harbin()), "2023-11-15 06:13:20");
        // The hour difference between the device and the server's zone.
        int diff = TimeZone::harbin().offsetAt(t) - TimeZone::local().offsetAt(t);
        EXPECT_EQ(diff, 8 * 3600 - c.offset);
    }
    EXPECT_EQ(TimeZone::harbin().name(), "Asia/Harbin");
}

TEST(Time, CalendarYearAndWeekBasedYear) {
    // 2012-12-31 12:00 UTC, a Monday in the week that holds 1 January 2013.
    const double t = double(daysFromCivil(2012, 12, 31)) * 86400 + 12 * 3600;
    EXPECT_EQ(formatDate(t, "yyyy-MM-dd", TimeZone::gmt()), "2012-12-31");
    EXPECT_EQ(formatDate(t, "YYYY-MM-dd", TimeZone::gmt()), "2013-12-31");
    const double midYear = double(daysFromCivil(2012, 6, 1)) * 86400;
    EXPECT_EQ(formatDate(midYear, "YYYY", TimeZone::gmt()), "2012");
}

TEST(Time, PatternsAndParsing) {
    const double t = 1700000000.25;
    EXPECT_EQ(formatDate(t, "MM-dd HH:mm:ss", TimeZone::harbin()), "11-15 06:13:20");
    EXPECT_EQ(formatDate(t, "yy/M/d h:m:s.SSS a EEE", TimeZone::gmt()), "23/11/14 10:13:20.250 PM Tue");
    EXPECT_EQ(formatDate(t, "'at' HH'h'''", TimeZone::gmt()), "at 22h'");
    EXPECT_EQ(parseDate("2023-11-15 06:13:20", "yyyy-MM-dd HH:mm:ss", TimeZone::harbin()),
              std::optional<double>(1700000000));
    EXPECT_EQ(parseDate("2023-13-15", "yyyy-MM-dd", TimeZone::gmt()), std::nullopt);
    EXPECT_EQ(parseDate("2023-11-15x", "yyyy-MM-dd", TimeZone::gmt()), std::nullopt);
    // Before 1970 and far after 2038.
    EXPECT_EQ(formatDate(-86400, "yyyy-MM-dd", TimeZone::gmt()), "1969-12-31");
    EXPECT_EQ(formatDate(20000000000.0, "yyyy-MM-dd HH:mm:ss", TimeZone::gmt()), "2603-10-11 11:33:20");
}

// Instants no calendar names (from a file, a reply or a caller's sum) are no
// date to the formatters and a named day to the calendar fields, in every zone.
TEST(Time, InstantsNoCalendarNamesAreNoDateOrTheNearerEnd) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const TimeZone zones[] = {TimeZone::gmt(), TimeZone::harbin(), TimeZone::system(), TimeZone::fixed(-12 * 3600)};
    for (const auto& zone : zones) {
        for (double t : {nan, inf, -inf}) {
            EXPECT_EQ(formatDate(t, "yyyy-MM-dd HH:mm", zone), "") << t << zone.name();
            EXPECT_EQ(formatShortDateTime(t, "zh_CN", zone), "") << t << zone.name();
        }
        EXPECT_EQ(dateParts(nan, zone).day, dateParts(0, zone).day) << zone.name();
        EXPECT_EQ(dateParts(nan, zone).hour, dateParts(0, zone).hour) << zone.name();
        const double first = -62135596800.0, last = 253402300799.0;  // years 1 and 9999, UTC
        EXPECT_EQ(dateParts(inf, zone).year, dateParts(last, zone).year) << zone.name();
        EXPECT_EQ(dateParts(-inf, zone).year, dateParts(first, zone).year) << zone.name();
        EXPECT_EQ(formatDate(1e300, "yyyy-MM-dd HH:mm", zone), formatDate(last, "yyyy-MM-dd HH:mm", zone));
        EXPECT_EQ(formatDate(-1e300, "yyyy-MM-dd HH:mm", zone), formatDate(first, "yyyy-MM-dd HH:mm", zone));
        EXPECT_EQ(formatDate(9.3e18, "yyyy", zone), formatDate(last, "yyyy", zone)) << zone.name();
    }
    EXPECT_EQ(formatDate(253402300799.0, "yyyy-MM-dd HH:mm:ss", TimeZone::gmt()), "9999-12-31 23:59:59");
    EXPECT_EQ(formatDate(-62135596800.0, "yyyy-MM-dd HH:mm:ss", TimeZone::gmt()), "0001-01-01 00:00:00");
    // Ordinary instants are untouched.
    EXPECT_EQ(calendarInstant(1700000000.25), 1700000000.25);
    EXPECT_EQ(calendarInstant(nan), 0);
}

TEST(Time, ShortDateAndTimeOfALocale) {
    // 2026-01-05 09:05 and 2026-12-13 19:05 in GMT+8.
    const double morning = double(daysFromCivil(2026, 1, 5)) * 86400 + 1 * 3600 + 5 * 60;
    const double evening = double(daysFromCivil(2026, 12, 13)) * 86400 + 11 * 3600 + 5 * 60;
    struct Case {
        const char* locale;
        const char* morning;
        const char* evening;
    };
    const Case cases[] = {
        {"zh_CN", "2026/1/5 09:05", "2026/12/13 19:05"},       {"zh-Hans-CN", "2026/1/5 09:05", "2026/12/13 19:05"},
        {"en_US.UTF-8", "1/5/26 9:05 AM", "12/13/26 7:05 PM"}, {"zh_TW", "2026-01-05 09:05", "2026-12-13 19:05"},
        {"de_DE", "2026-01-05 09:05", "2026-12-13 19:05"},     {"", "2026-01-05 09:05", "2026-12-13 19:05"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatShortDateTime(morning, c.locale, TimeZone::harbin()), c.morning) << c.locale;
        EXPECT_EQ(formatShortDateTime(evening, c.locale, TimeZone::harbin()), c.evening) << c.locale;
    }
    TimeZone::setLocal(TimeZone::gmt());
    EXPECT_EQ(formatShortDateTime(evening, "zh_CN"), "2026/12/13 11:05");
    TimeZone::setLocal(std::nullopt);
}

TEST(Clock, ManualClockMovesWallAndMonotonicTimeTogether) {
    ManualClockScope clock(1000);
    EXPECT_EQ(foundation::clock().now(), 1000);
    double mono = foundation::clock().monotonic();
    clock->advance(2.5);
    EXPECT_EQ(foundation::clock().now(), 1002.5);
    EXPECT_EQ(foundation::clock().monotonic(), mono + 2.5);
    clock->setWallTime(50);  // the user changes the phone's clock
    EXPECT_EQ(foundation::clock().nowSeconds(), 50);
    EXPECT_EQ(foundation::clock().monotonic(), mono + 2.5);
}

}  // namespace
