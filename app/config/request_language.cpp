/*
 * Reduces locale tags to a supported language code and puts the current one into request headers.
 */
#include "app/config/request_language.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace vl {

std::optional<QString> toEnabledRequestLanguage(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    // Trimming and lowercasing come before the lookup, which is exact. Empty text yields an empty
    // first part, which is not in the list.
    const QString first = text->trimmed().toLower().split(separators).value(0);
    static const QStringList enabled{QStringLiteral("ko"), QStringLiteral("en"), QStringLiteral("ja"),
                                     QStringLiteral("zh")};
    if (enabled.contains(first))
        return first;
    return std::nullopt;
}

std::optional<QString> currentRequestLanguage() { return toEnabledRequestLanguage(QLocale().name()); }

void applyAcceptLanguage(kit::http::HttpHeaders& headers) {
    const auto language = currentRequestLanguage();
    // Under a default locale such as "de_DE" there is no language, and the headers stay untouched.
    if (!language || headers.contains("Accept-Language")) // names compare without case
        return;
    headers.set("Accept-Language", language->toUtf8());
}

} // namespace vl
