/*
 * Turns a moment, or an ISO date-time text, into a localised phrase for its age. Text is parsed to
 * an instant first and then takes the same path as a moment. The overloads without a current time
 * read the default clock, and the others take it as an argument, so results can be reproduced.
 */
#include "app/util/relative_time.h"

#include "app/l10n/app_localizations.h"
#include "kit/async/clock.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace vl {

QString relativeTime(const AppLocalizations& l10n, const QDateTime& moment) {
    return relativeTime(l10n, moment, kit::defaultClock().now());
}

QString relativeTime(const AppLocalizations& l10n, const QDateTime& moment, const QDateTime& now) {
    // Instants on both sides, so zones play no part; units truncate towards zero.
    const qint64 elapsedMs = moment.msecsTo(now);
    // A future moment gives a negative number and so falls under the 60 second limit.
    const qint64 seconds = elapsedMs / 1000;
    if (seconds < 60)
        return l10n.relativeTimeJustNow();
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return l10n.relativeTimeMinutes(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return l10n.relativeTimeHours(hours);
    // Days are blocks of 24 hours, not calendar days: 47 hours ago gives 1 and reads as yesterday,
    // 48 hours gives 2.
    const qint64 days = hours / 24;
    if (days == 1)
        return l10n.relativeTimeYesterday();
    if (days < 7)
        return l10n.relativeTimeDays(days);
    // From 7 to 29 days this gives 1 to 4 weeks.
    if (days < 30)
        return l10n.relativeTimeWeeks(days / 7);
    // Years are tested before months, so 364 days give 12 months and 365 days give 1 year.
    if (days >= 365)
        return l10n.relativeTimeYears(days / 365);
    return l10n.relativeTimeMonths(days / 30);
}

QDateTime parseIsoDateTime(const QString& text) {
    // The time is optional as a whole, and a zone is accepted only after a time. Seconds may be
    // left out, and a fraction needs seconds.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})"
                       "(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d+))?)?(Z|[+-]\\d{2}(?::?\\d{2})?)?)?$"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return {};
    int hour = 0, minute = 0, second = 0, ms = 0;
    if (m.hasCaptured(4)) {
        hour = m.captured(4).toInt();
        minute = m.captured(5).toInt();
        if (m.hasCaptured(6))
            second = m.captured(6).toInt();
        // The fraction is cut or padded to three digits: "5" becomes 500 and "123456" becomes 123.
        if (m.hasCaptured(7))
            ms = m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    }
    // The pattern checks only digit counts; hour 24 or second 60 is refused here.
    const QTime time(hour, minute, second, ms);
    if (!time.isValid())
        return {};
    const QString zone = m.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    if (zone == QLatin1String("Z"))
        return QDateTime(date, time, QTimeZone::utc());
    const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
    QString digits = zone.mid(1);
    // With the colon gone, "+05:30" and "+0530" both leave "0530", giving 5 hours and 30 minutes,
    // or 19800 seconds. "-03" has no minutes and gives -10800.
    digits.remove(QLatin1Char(':'));
    const int offHours = digits.left(2).toInt();
    const int offMinutes = digits.size() > 2 ? digits.mid(2).toInt() : 0;
    if (offHours > 23 || offMinutes > 59)
        return {};
    return QDateTime(date, time, QTimeZone(sign * (offHours * 3600 + offMinutes * 60)));
}

QString relativeTimeFromIso(const AppLocalizations& l10n, const QString& text) {
    return relativeTimeFromIso(l10n, text, kit::defaultClock().now());
}

QString relativeTimeFromIso(const AppLocalizations& l10n, const QString& text, const QDateTime& now) {
    const QDateTime moment = parseIsoDateTime(text);
    // Needed because msecsTo gives 0 for an invalid date-time, which would read as just now.
    if (!moment.isValid())
        return {};
    return relativeTime(l10n, moment.toLocalTime(), now);
}

} // namespace vl
