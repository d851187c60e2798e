#include "app/config/locale.h"

#include <QLocale>
#include <QRegularExpression>

namespace vl {
namespace {

// "ko_KR" -> "ko", " EN-us " -> "en", "zh-Hant-TW" -> "zh"; none for any other language.
std::optional<QString> enabledLanguage(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    const QString first = text->trimmed().toLower().split(separators).value(0);
    static const QStringList enabled{QStringLiteral("ko"), QStringLiteral("en"), QStringLiteral("ja"),
                                     QStringLiteral("zh")};
    if (enabled.contains(first))
        return first;
    return std::nullopt;
}

} // namespace

QString resolveAppLocale(const std::optional<QString>& saved, const QString& systemLocaleTag) {
    if (auto code = enabledLanguage(saved))
        return *code;
    if (auto code = enabledLanguage(systemLocaleTag))
        return *code;
    return QStringLiteral("ko");
}

QString resolveAppLocale(const std::optional<QString>& saved) {
    return resolveAppLocale(saved, QLocale::system().bcp47Name());
}

void setDefaultAppLocale(const QString& code) { QLocale::setDefault(QLocale(code)); }

} // namespace vl
