/*
 * Turns times, hours and dates into the short localized texts of the home screen. Relative times
 * and greetings pick a message by threshold, while the date label goes through ICU because its
 * pattern depends on the language. The functions keep no state, and the clock is read only in the
 * overload without `now`.
 */
#include "app/screens/home/home_format.h"

#include "app/l10n/app_localizations.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/ucal.h>

#include <QTimeZone>

#include <memory>

namespace vl {

QString homeRelativeTime(const AppLocalizations& l, const QDateTime& moment, const QDateTime& now) {
    // A future moment gives a negative count, which the first test below catches. For a moment 90
    // minutes ago the total is 5,400,000,000 microseconds: `minutes` is 90, so the hours step
    // divides the same total and gets 1.
    const qint64 micros = moment.msecsTo(now) * 1000;
    const qint64 minutes = micros / 60'000'000;
    if (minutes < 1)
        return l.homeJustNow();
    if (minutes < 60)
        return l.homeMinutesAgo(QString::number(minutes));
    const qint64 hours = micros / 3'600'000'000LL;
    if (hours < 24)
        return l.homeHoursAgo(QString::number(hours));
    return l.homeDaysAgo(QString::number(micros / 86'400'000'000LL));
}

QString homeRelativeTime(const AppLocalizations& l, const QDateTime& moment) {
    return homeRelativeTime(l, moment, QDateTime::currentDateTime());
}

QString homeGreetingText(const AppLocalizations& l, const QString& name, int hour) {
    if (hour < 12)
        return l.homeGoodMorning(name);
    if (hour >= 18)
        return l.homeGoodEvening(name);
    return l.homeGoodAfternoon(name);
}

namespace {
QString icuFormat(const icu::Locale& locale, const icu::UnicodeString& pattern, const QDate& date) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status))
        return {};
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString("UTC")));
    // Noon UTC, read back by a formatter set to UTC, gives the same calendar day whatever the
    // machine's time zone is.
    const UDate when = static_cast<UDate>(QDateTime(date, QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch());
    icu::UnicodeString out;
    format.format(when, out);
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}
} // namespace

QString homeDateLabel(const QString& languageCode, const QDate& date) {
    // Keeps the language part alone: `zh_Hant` and `zh-TW` both become `zh`.
    QString code = languageCode.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
    // Deprecated codes name the same languages.
    if (code == QStringLiteral("jw"))
        code = QStringLiteral("jv");
    if (code == QStringLiteral("iw"))
        code = QStringLiteral("he");
    if (code == QStringLiteral("in"))
        code = QStringLiteral("id");
    // ICU's generator chooses the order of month, day and weekday for these three. A failure at
    // any step falls through to the English form at the end.
    if (code == QStringLiteral("ko") || code == QStringLiteral("ja") || code == QStringLiteral("zh")) {
        const icu::Locale locale(code.toLatin1().constData());
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        if (U_SUCCESS(status)) {
            const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("MMMMEEEEd"), status);
            if (U_SUCCESS(status)) {
                const QString text = icuFormat(locale, pattern, date);
                if (!text.isEmpty())
                    return text;
            }
        }
    }
    return icuFormat(icu::Locale::getEnglish(), icu::UnicodeString("EEE, MMM d"), date);
}

} // namespace vl
