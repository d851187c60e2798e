/*
 * Maps a count to a plural category by asking ICU's rules for the language, which are built on
 * first request and kept in a process-wide cache.
 */
#include "kit/l10n/plural_rules.h"

#include <QHash>
#include <QMutex>

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <memory>

namespace vl::kit::l10n {
namespace {

// Rules are built once per language: building them parses ICU data.
const icu::PluralRules* rulesFor(const QString& localeName) {
    // The lock covers lookup and build alike. The raw pointer returned stays valid after unlocking
    // because entries are never removed.
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<icu::PluralRules>> cache;
    QMutexLocker lock(&mutex);
    auto it = cache.constFind(localeName);
    if (it != cache.constEnd())
        return it->get();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(localeName.toUtf8().constData());
    std::shared_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
    // A failed build is cached as null, so it is not tried again and the caller gets Other.
    if (U_FAILURE(status))
        rules.reset();
    cache.insert(localeName, rules);
    return rules.get();
}

} // namespace

PluralCategory pluralCategory(const QString& localeName, qint64 count) {
    const icu::PluralRules* rules = rulesFor(localeName);
    if (!rules)
        return PluralCategory::Other;
    icu::UnicodeString keyword = rules->select(static_cast<double>(count));
    std::string k;
    keyword.toUTF8String(k);
    if (k == "zero")
        return PluralCategory::Zero;
    if (k == "one")
        return PluralCategory::One;
    if (k == "two")
        return PluralCategory::Two;
    if (k == "few")
        return PluralCategory::Few;
    // "other", as for 2 in English, matches none of these and falls through.
    if (k == "many")
        return PluralCategory::Many;
    return PluralCategory::Other;
}

} // namespace vl::kit::l10n
