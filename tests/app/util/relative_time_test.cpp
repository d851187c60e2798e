/*
 * Checks the wording of elapsed times against a fixed "now", so the results do not depend on when
 * the tests run. A table of ages is turned into moments and compared in three languages, then the
 * same wording is checked across time zones, with the default clock in place of a given "now", and
 * from ISO text. Text that is no valid date must give an empty string. The age constants are in
 * milliseconds and build on one another.
 */
#include "app/l10n/localization_scope.h"
#include "app/util/relative_time.h"
#include "kit/async/clock.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace vl {
namespace {

constexpr qint64 kSec = 1000;
constexpr qint64 kMin = 60 * kSec;
constexpr qint64 kHour = 60 * kMin;
constexpr qint64 kDay = 24 * kHour;

struct Case {
    qint64 agoMs;
    const char* en;
    const char* ko;
    const char* zh;
};

const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1717236000000); // 2024-06-01T10:00Z

TEST(RelativeTime, TableInEnglishKoreanAndChinese) {
    const auto en = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    const auto ko = lookupAppLocalizations(QLocale(QStringLiteral("ko")));
    const auto zh = lookupAppLocalizations(QLocale(QStringLiteral("zh")));
    // Rows sit on both sides of each change of unit, and counts round down: 29 days are 4 weeks
    // (29 / 7), 364 days are 12 months (364 / 30), and 729 days are still 1 year.
    const Case cases[] = {
        {-kHour, "Just now", "방금 전", "刚刚"}, // the future reads as now
        {0, "Just now", "방금 전", "刚刚"},
        {59 * kSec + 900, "Just now", "방금 전", "刚刚"},
        {60 * kSec, "1 minute ago", "1분 전", "1 分钟前"},
        {5 * kMin, "5 minutes ago", "5분 전", "5 分钟前"},
        {59 * kMin + 59 * kSec, "59 minutes ago", "59분 전", "59 分钟前"},
        {kHour, "1 hour ago", "1시간 전", "1 小时前"},
        {3 * kHour, "3 hours ago", "3시간 전", "3 小时前"},
        {23 * kHour + 59 * kMin, "23 hours ago", "23시간 전", "23 小时前"},
        {24 * kHour, "Yesterday", "어제", "昨天"},
        {47 * kHour, "Yesterday", "어제", "昨天"},
        {48 * kHour, "2 days ago", "2일 전", "2 天前"},
        {6 * kDay + 23 * kHour, "6 days ago", "6일 전", "6 天前"},
        {7 * kDay, "1 week ago", "1주 전", "1 周前"},
        {29 * kDay, "4 weeks ago", "4주 전", "4 周前"},
        {30 * kDay, "1 month ago", "1달 전", "1 个月前"},
        {364 * kDay, "12 months ago", "12달 전", "12 个月前"},
        {365 * kDay, "1 year ago", "1년 전", "1 年前"},
        {729 * kDay, "1 year ago", "1년 전", "1 年前"},
        {730 * kDay, "2 years ago", "2년 전", "2 年前"},
    };
    for (const Case& c : cases) {
        // A positive age lies in the past; the row with -kHour gives a moment one hour after kNow.
        const QDateTime moment = kNow.addMSecs(-c.agoMs);
        SCOPED_TRACE(c.en);
        EXPECT_EQ(relativeTime(*en, moment, kNow), QString::fromUtf8(c.en));
        EXPECT_EQ(relativeTime(*ko, moment, kNow), QString::fromUtf8(c.ko));
        EXPECT_EQ(relativeTime(*zh, moment, kNow), QString::fromUtf8(c.zh));
    }
}

TEST(RelativeTime, ZonesDoNotMatter) {
    const auto en = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    // The offset is in seconds, so this is 08:00Z written as 17:00 at +09:00. Subtracting wall
    // clocks would give a future time instead of 2 hours.
    const QDateTime moment = kNow.addMSecs(-2 * kHour).toTimeZone(QTimeZone(9 * 3600));
    EXPECT_EQ(relativeTime(*en, moment, kNow.toUTC()), QStringLiteral("2 hours ago"));
}

TEST(RelativeTime, UsesTheDefaultClock) {
    // The clock stands at kNow and becomes the default before the call below, which passes no
    // "now" of its own.
    kit::VirtualClock clock(kNow.toMSecsSinceEpoch());
    kit::ScopedDefaultClock scoped(clock);
    const auto en = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    EXPECT_EQ(relativeTime(*en, kNow.addSecs(-120)), QStringLiteral("2 minutes ago"));
}

TEST(RelativeTimeFromIso, ReadsTheIsoForms) {
    const auto en = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    struct IsoCase {
        const char* text;
        const char* expected;
    };
    // Texts without a zone are expected to read as local time, so "now" is local too and the ages
    // hold whatever zone the machine is in.
    const QDateTime localNow = QDateTime(QDate(2024, 6, 1), QTime(10, 0), Qt::LocalTime);
    const IsoCase cases[] = {
        {"2024-06-01T09:00:00Z", nullptr}, // depends on the zone; checked below
        {"2024-06-01T07:00:00", "3 hours ago"},
        {"2024-06-01 07:00:00.123456", "2 hours ago"}, // 2 h 59 min 59.9 s
        {"2024-06-01 06:59:59.5", "3 hours ago"},
        {"2024-06-01T07:00", "3 hours ago"},
        {"2024-05-31", "Yesterday"},
        {"not a date", ""},
        {"", ""},
        {"2024-13-01T00:00:00", ""},
        {"2024-06-01T25:00:00", ""},
    };
    for (const IsoCase& c : cases) {
        if (!c.expected)
            continue;
        SCOPED_TRACE(c.text);
        EXPECT_EQ(relativeTimeFromIso(*en, QString::fromUtf8(c.text), localNow), QString::fromUtf8(c.expected));
    }
    // Explicit zones are instants.
    const QDateTime utcNow = QDateTime(QDate(2024, 6, 1), QTime(10, 0), QTimeZone::utc());
    EXPECT_EQ(relativeTimeFromIso(*en, QStringLiteral("2024-06-01T09:00:00Z"), utcNow), QStringLiteral("1 hour ago"));
    // 15:00 at +09:00 is 06:00Z, 4 hours before 10:00Z; 05:00 at -0300, without a colon, is
    // 08:00Z, 2 hours before.
    EXPECT_EQ(relativeTimeFromIso(*en, QStringLiteral("2024-06-01T15:00:00+09:00"), utcNow),
              QStringLiteral("4 hours ago"));
    EXPECT_EQ(relativeTimeFromIso(*en, QStringLiteral("2024-06-01T05:00:00-0300"), utcNow),
              QStringLiteral("2 hours ago"));
}

} // namespace
} // namespace vl
