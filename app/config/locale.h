#pragma once

#include <QString>

#include <optional>

namespace vl {

// The interface language at start: the saved choice, then the system language, then Korean.
// Always one of "ko", "en", "ja", "zh".
QString resolveAppLocale(const std::optional<QString>& saved);
// The same with the system's locale tag given (such as "en-US" or "de_DE").
QString resolveAppLocale(const std::optional<QString>& saved, const QString& systemLocaleTag);

// Makes a language the process-wide default locale of date and number formatting; the request language
// of every later request follows it.
void setDefaultAppLocale(const QString& code);

} // namespace vl
