#pragma once

#include <QString>

namespace vl::kit::l10n {

enum class PluralCategory { Zero, One, Two, Few, Many, Other };

// The plural category of a count under the standard plural rules of a language ("en", "ko", "ar_EG"...).
// Unknown languages fall back to the root rules, which give Other.
PluralCategory pluralCategory(const QString& localeName, qint64 count);

} // namespace vl::kit::l10n
