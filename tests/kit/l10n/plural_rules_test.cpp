/*
 * Checks, from a table of language codes and counts, which plural category a number takes.
 */
#include "kit/l10n/plural_rules.h"

#include <gtest/gtest.h>

using vl::kit::l10n::PluralCategory;
using vl::kit::l10n::pluralCategory;

TEST(PluralRules, CategoriesFollowEachLanguagesRules) {
    struct Case {
        const char* locale;
        qint64 count;
        PluralCategory expected;
    };
    // The count 21 shows that rules differ by language: Russian goes by the last digits and treats
    // it like 1, English does not. Korean, Japanese and Chinese use a single form, so even 1 is
    // Other.
    const Case cases[] = {
        {"en", 1, PluralCategory::One},
        {"en", 0, PluralCategory::Other},
        {"en", 5, PluralCategory::Other},
        {"en", 21, PluralCategory::Other},
        {"ko", 1, PluralCategory::Other},
        {"ja", 1, PluralCategory::Other},
        {"zh", 1, PluralCategory::Other},
        {"ru", 21, PluralCategory::One},
        {"ru", 5, PluralCategory::Many},
        {"ar", 2, PluralCategory::Two},
        {"ar", 0, PluralCategory::Zero},
        // Unknown languages take the root rules rather than failing.
        {"xx", 1, PluralCategory::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pluralCategory(QString::fromLatin1(c.locale), c.count), c.expected) << c.locale << " " << c.count;
}
