#pragma once

#include "kit/theme/theme_data.h"

#include <QDate>
#include <QDateTime>
#include <QString>

namespace vl {

class AppLocalizations;

// "Just now", "5m ago", "3h ago", "400d ago": whole units cut toward zero; the future is just now.
QString homeRelativeTime(const AppLocalizations& l10n, const QDateTime& moment, const QDateTime& now);
QString homeRelativeTime(const AppLocalizations& l10n, const QDateTime& moment);
// Morning before 12, afternoon 12 to 17, evening from 18; the name follows the greeting.
QString homeGreetingText(const AppLocalizations& l10n, const QString& name, int hour);
// "Thu, Mar 5" in English (and every language but these); ko, ja and zh use their month-day-weekday form.
QString homeDateLabel(const QString& languageCode, const QDate& date);

} // namespace vl
