// The reaction catalogue, its search, the recent reactions and the picker and reactors views.
#include "app/chat/reactions/reaction_catalogue.h"
#include "app/screens/dm/reactions/reaction_views.h"
#include "app/l10n/localization_scope.h"
#include "kit/prefs/prefs_store.h"
#include "kit/theme/theme_manager.h"
#include "tests/support/accessibility_walk.h"
#include "tests/support/app_look.h"

#include <boost/json.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vl {
namespace {

// Tests reactions from the plain data up to the widgets. Search results are compared as 1-based
// catalogue positions, recent reactions go through a preferences file in a temporary folder that
// the fixture sets before each of its tests, and the picker and the sheet are real widgets, driven
// by simulated input and read back through object names and label texts. Tests that compare
// visible words set the locale to English first. Positions come out in the order of the results,
// so a wrong order fails too, and an emoji the catalogue lacks adds no number.
std::vector<int> positions(const std::vector<ReactionEmoji>& found) {
    std::vector<int> out;
    const auto& all = reactionCatalogue();
    for (const auto& f : found)
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].emoji == f.emoji)
                out.push_back(int(i) + 1);
    return out;
}

TEST(ReactionCatalogue, SearchByKeywordOrEmoji) {
    // Fatal on a wrong size: front() needs an entry, and the positions below are tied to this
    // list.
    ASSERT_EQ(reactionCatalogue().size(), 48u);
    EXPECT_EQ(reactionCatalogue().front().emoji, QString::fromUtf8("\u2764\uFE0F"));
    // Blanks around the query and its case must not matter, and a query may be Korean or the emoji
    // itself. "par" has to find 23, 29 and 32, the Korean word only the first two.
    const struct {
        const char* query;
        std::vector<int> expected;
    } cases[] = {
        {"par", {23, 29, 32}}, {"축하", {23, 29}}, {"  Heart ", {1, 33}}, {"🔥", {22}}, {"zzz-nothing", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(positions(searchReactionEmojis(QString::fromUtf8(c.query))), c.expected);
    }
    // A blank query means the whole catalogue, unlike an unmatched one, which gives nothing.
    EXPECT_EQ(searchReactionEmojis(QStringLiteral("   ")).size(), 48u);
    // The picker sends the reply choice through the same signal as an emoji, so it must never
    // equal a catalogue entry.
    EXPECT_FALSE(isCatalogueReaction(reactionReplyChoice()));
}

class RecentReactionsTest : public ::testing::Test {
protected:
    // Each test gets a new fixture and so a new folder: reactions stored by one test cannot show
    // up in the next.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        kit::prefs::PrefsStore::setSharedPath(dir.filePath(QStringLiteral("prefs.json")));
    }
    QTemporaryDir dir;
};

TEST_F(RecentReactionsTest, OnlyCatalogueEmojisAtMostFiveMostRecentFirst) {
    const RecentReactions recent;
    EXPECT_TRUE(recent.load().isEmpty());
    boost::json::array stored = {"🦄", "👍", "🔥", "✅", "🎉", "🚀", "⭐"};
    kit::prefs::PrefsStore::shared()->setRaw(RecentReactions::kKey, stored);
    // Filtering comes before the cut: without the unicorn six are left, and the star falls off as
    // the sixth. Cutting first would leave only four.
    EXPECT_EQ(recent.load(), (QStringList{"👍", "🔥", "✅", "🎉", "🚀"}));

    recent.remember(QStringLiteral("🔥"));
    // Stored: the emoji first, the rest without it, cut to five; loading then drops what is not in the catalogue.
    EXPECT_EQ(recent.load(), (QStringList{"🔥", "👍", "✅", "🎉"}));
    // The raw value shows why loading gave four: the unicorn still holds one of the five stored
    // places, after the fire and before the thumb.
    const auto raw = kit::prefs::PrefsStore::shared()->raw(RecentReactions::kKey).as_array();
    EXPECT_EQ(raw.size(), 5u);
    EXPECT_EQ(raw[0].as_string(), "🔥");

    // A value of the wrong type under the key has to read as no recent reactions, not throw.
    kit::prefs::PrefsStore::shared()->setString(RecentReactions::kKey, QStringLiteral("not a list"));
    EXPECT_TRUE(recent.load().isEmpty());
}

TEST_F(RecentReactionsTest, PickerSearchAndChoices) {
    LocalizationScope scope;
    scope.setLocale(QStringLiteral("en"));
    ReactionPicker picker({QStringLiteral("🔥")});
    picker.resize(400, 500);
    picker.show();
    QSignalSpy chosen(&picker, &ReactionPicker::chosen);
    // Labels on their way out can still be children of the picker, so those marked as deleting are
    // left out. isHidden() looks at the label's own flag only, not at its parents.
    auto labels = [&] {
        QStringList texts;
        for (auto* label : picker.findChildren<QLabel*>())
            if (!label->isHidden() && !label->property("deleting").toBool())
                texts << label->text();
        return texts;
    };
    QApplication::processEvents();
    EXPECT_TRUE(labels().contains(QStringLiteral("Recent")));
    EXPECT_TRUE(labels().contains(QStringLiteral("Basic")));

    auto* search = picker.findChild<QLineEdit*>(QStringLiteral("reaction_search"));
    QTest::keyClicks(search, QStringLiteral("qqqq"));
    // Polls for up to ten seconds, as the results need not be there when the last key is handled;
    // a failure prints the labels on show.
    EXPECT_TRUE(QTest::qWaitFor([&] { return labels().contains(QStringLiteral("No matching reactions")); }, 10000))
        << labels().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(labels().contains(QStringLiteral("Recent")));
    EXPECT_FALSE(labels().contains(QStringLiteral("Basic")));

    search->clear();
    QTest::keyClicks(search, QStringLiteral("rocket"));
    // The search's results, without the sections of the whole list.
    QToolButton* rocket = nullptr;
    // The button is looked up anew on each poll because the list may be rebuilt meanwhile. Waiting
    // for "Basic" to go as well keeps the click off a rocket button of the whole list that cleared
    // search brings back.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            rocket = picker.findChild<QToolButton*>(QStringLiteral("reaction_pick_🚀"));
            return rocket && rocket->isVisible() && !labels().contains(QStringLiteral("Basic"));
        },
        10000))
        << labels().join(QLatin1Char('|')).toStdString();
    QTest::mouseClick(rocket, Qt::LeftButton);
    QTest::mouseClick(picker.findChild<QPushButton*>(QStringLiteral("reply_action")), Qt::LeftButton);
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[0][0].toString(), QStringLiteral("🚀"));
    EXPECT_EQ(chosen[1][0].toString(), reactionReplyChoice());
}

// Contrast of two colours as displays weigh them (1 to 21).
double contrast(const QColor& a, const QColor& b) {
    // Relative luminance: each sRGB channel is made linear, then weighted. The weights add up to
    // 1, so black gives 0 and white 1.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // Taking the larger value on top makes the argument order irrelevant. White on black gives
    // 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(RecentReactionsTest, PickerHeadingsReadOnTheSheetAndEveryStopHasANameAndRole) {
    LocalizationScope scope;
    scope.setLocale(QStringLiteral("en"));
    test::loadAppLook();
    ReactionPicker picker({QStringLiteral("🔥")});
    picker.resize(400, 500);
    picker.show();
    QApplication::processEvents();
    // The same picker lives through both looks, so its headings must follow a theme change while
    // shown.
    for (const bool dark : {false, true}) {
        test::setDarkLook(dark);
        const QColor sheet = QColor::fromRgba(kit::theme::ThemeManager::instance().current().colors.surface);
        QStringList headings;
        for (auto* label : picker.findChildren<QLabel*>()) {
            if (label->text() != QStringLiteral("Recent") && label->text() != QStringLiteral("Basic"))
                continue;
            // The style may set the palette only on polishing; reading the colour before that
            // could give a stale one.
            label->ensurePolished();
            headings << label->text();
            // 4.5 is the WCAG AA minimum for text of normal size.
            EXPECT_GE(contrast(label->palette().color(QPalette::WindowText), sheet), 4.5)
                << label->text().toStdString() << (dark ? " dark" : " light");
        }
        // Also proves that the loop above did check both headings.
        EXPECT_EQ(headings, QStringList({QStringLiteral("Recent"), QStringLiteral("Basic")}));
    }
    test::setDarkLook(false);
    const QStringList faults = test::treeFaults(&picker);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

TEST(ReactorsSheet, TabsCountsAndMyRow) {
    LocalizationScope scope;
    scope.setLocale(QStringLiteral("en"));
    // The viewer is member 8, who is only among the two reactors of the second emoji.
    ReactorsSheet sheet(
        {ReactionDto{QStringLiteral("👍"), {QStringLiteral("7")}},
         ReactionDto{QStringLiteral("🔥"), {QStringLiteral("7"), QStringLiteral("8")}}},
        QStringLiteral("8"), [](const QString& id) { return QStringLiteral("Member ") + id; }, nullptr);
    auto* tabs = sheet.findChild<QTabWidget*>(QStringLiteral("reactors_tabs"));
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("👍 1"));
    EXPECT_EQ(tabs->currentIndex(), 0);
    QStringList counts;
    for (auto* l : sheet.findChildren<QLabel*>(QStringLiteral("reactors_count")))
        counts << l->text();
    // Sorted so that the check does not hang on the order in which the children are found.
    counts.sort();
    EXPECT_EQ(counts, (QStringList{"1 person", "2 people"}));
    EXPECT_EQ(sheet.findChildren<QLabel*>(QStringLiteral("reactor_me")).size(), 1);
    // The mark has to sit inside the viewer's own row, not merely somewhere in the sheet.
    EXPECT_TRUE(
        sheet.findChild<QWidget*>(QStringLiteral("reactor_8"))->findChild<QLabel*>(QStringLiteral("reactor_me")));

    ReactorsSheet empty({}, QStringLiteral("8"), nullptr, nullptr);
    EXPECT_TRUE(empty.findChildren<QLabel*>().front()->text() == QStringLiteral("No reactions yet"));
}

TEST(ReactionFont, EmojiFontIsUsedWhenInstalled) {
    if (!hasEmojiFont())
        GTEST_SKIP() << "no emoji font on this machine (fonts-noto-color-emoji)";
    const QFontMetrics fm(reactionEmojiFont(28));
    // Both code points lie above 0xFFFF, beyond what a single QChar holds, hence the UCS-4 lookup.
    EXPECT_TRUE(fm.inFontUcs4(0x1F44D));
    EXPECT_TRUE(fm.inFontUcs4(0x1F680));
}

} // namespace
} // namespace vl
