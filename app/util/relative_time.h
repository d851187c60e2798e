#pragma once

#include <QDateTime>
#include <QString>

namespace vl {

class AppLocalizations;

// How long ago `moment` was, in the catalogue's language ("Just now", "3 hours ago", "Yesterday"...).
// A moment in the future reads as just now. The current time comes from the default clock.
QString relativeTime(const AppLocalizations& l10n, const QDateTime& moment);
QString relativeTime(const AppLocalizations& l10n, const QDateTime& moment, const QDateTime& now);

// The same for an ISO 8601 date-time text ("2024-05-01", "2024-05-01T10:00:00.123Z", a blank in place
// of "T", an offset); a text without a zone is local time. Unreadable text gives "".
QString relativeTimeFromIso(const AppLocalizations& l10n, const QString& text);
QString relativeTimeFromIso(const AppLocalizations& l10n, const QString& text, const QDateTime& now);

// The parsed instant of such a text, or an invalid QDateTime.
QDateTime parseIsoDateTime(const QString& text);

} // namespace vl
