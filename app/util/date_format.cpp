#include "app/util/date_format.h"

#include <QDateTime>
#include <QHash>
#include <QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace vl {

QString formatDateSkeleton(const QDate& date, const QString& localeName, const char* skeleton) {
    if (!date.isValid())
        return {};
    // Building a formatter loads locale data; lists and sheets format many dates in one language.
    static QHash<QString, std::shared_ptr<icu::DateFormat>> formats;
    auto& format = formats[localeName + QLatin1Char('/') + QLatin1String(skeleton)];
    if (!format) {
        UErrorCode status = U_ZERO_ERROR;
        format.reset(icu::DateFormat::createInstanceForSkeleton(
            icu::UnicodeString(skeleton), icu::Locale(localeName.toLatin1().constData()), status));
        if (U_FAILURE(status) || !format) {
            format.reset();
            return {};
        }
        // The date is placed at UTC midnight, so it is read back in UTC.
        format->setTimeZone(*icu::TimeZone::getGMT());
    }
    const QDateTime midnight(date, QTime(0, 0), QTimeZone::utc());
    icu::UnicodeString text;
    format->format(UDate(midnight.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace vl
