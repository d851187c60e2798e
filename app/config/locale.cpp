/*
 * Picks the interface language and sets Qt's default locale.
 */
#include "app/config/locale.h"

#include "app/config/request_language.h"

#include <QLocale>

namespace vl {

// Each candidate must pass the enabled-language check: saved "fr" with system "en-US" gives "en",
// and with "de_DE" gives "ko".
QString resolveAppLocale(const std::optional<QString>& saved, const QString& systemLocaleTag) {
    if (auto code = toEnabledRequestLanguage(saved))
        return *code;
    if (auto code = toEnabledRequestLanguage(systemLocaleTag))
        return *code;
    return QStringLiteral("ko");
}

QString resolveAppLocale(const std::optional<QString>& saved) {
    return resolveAppLocale(saved, QLocale::system().bcp47Name());
}

void setDefaultAppLocale(const QString& code) { QLocale::setDefault(QLocale(code)); }

} // namespace vl
