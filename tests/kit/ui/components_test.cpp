/*
 * Builds the kit's widgets and checks what a user would meet: icons that draw something, badge
 * text, taps on navigation items, focus outlines, settings rows, and the faces for a loading,
 * failed or ready value. Icons and some focus rings are judged from pixels, input is sent with
 * QTest, and signals are counted with QSignalSpy. Tests that depend on keyboard focus first wait
 * for their window to become active, as a widget in an inactive window does not hold it. Two tests
 * also save a picture of their widgets.
 */
#include "kit/ui/async_value_view.h"
#include "kit/ui/badge_pill.h"
#include "kit/ui/bottom_nav_bar.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/nav_rail.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/settings_pane.h"
#include "kit/ui/toggle_switch.h"

#include "tests/support/screen_shot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <stdexcept>

using namespace vl::kit::ui;

namespace {

void saveComponentPng(QWidget* widget, const QString& name) {
    vl::test::saveShot(*widget, name, QStringLiteral("kit_ui"));
}

// One pixel that is not fully transparent is enough, so the pixmap needs a transparent background
// for the answer to mean anything. A null pixmap becomes an image of zero size, the loops do not
// run, and the result is false.
bool hasInk(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

TEST(IconFontTest, FindsKnownNamesAndRefusesUnknownOnes) {
    IconFont& icons = IconFont::instance();
    ASSERT_TRUE(icons.load(QStringLiteral(VL_ICON_ASSET_DIR)));
    EXPECT_EQ(icons.codePoint("home"), char32_t(0xE0F5));
    EXPECT_EQ(icons.codePoint("settings"), char32_t(0xE154));
    EXPECT_TRUE(hasInk(icons.pixmap(QStringLiteral("bell"), 24, Qt::black)));
    EXPECT_TRUE(hasInk(icons.pixmap(char32_t(0xE117), 24, Qt::black)));

    // An unknown name gives an empty optional rather than code point 0, and a null pixmap or icon
    // rather than a substitute glyph.
    EXPECT_EQ(icons.codePoint("no-such-icon"), std::nullopt);
    EXPECT_TRUE(icons.pixmap(QStringLiteral("no-such-icon"), 24, Qt::black).isNull());
    EXPECT_TRUE(icons.icon(QStringLiteral("no-such-icon"), Qt::black).isNull());
    // Uses a temporary font so that the failed load does not touch the shared instance.
    EXPECT_FALSE(IconFont().load("/nonexistent"));
}

// Named at start, read when first asked for: every way of asking loads it.
TEST(IconFontTest, LoadsOnFirstUse) {
    // Each way of asking gets its own font: a shared one would already be loaded by the first
    // call, and the others would prove nothing.
    IconFont byName;
    byName.loadOnFirstUse(QStringLiteral(VL_ICON_ASSET_DIR));
    EXPECT_EQ(byName.codePoint("home"), char32_t(0xE0F5));

    IconFont byPixmap;
    byPixmap.loadOnFirstUse(QStringLiteral(VL_ICON_ASSET_DIR));
    EXPECT_TRUE(hasInk(byPixmap.pixmap(char32_t(0xE117), 24, Qt::black)));

    IconFont byFont;
    byFont.loadOnFirstUse(QStringLiteral(VL_ICON_ASSET_DIR));
    EXPECT_FALSE(byFont.font(24).family().isEmpty());

    // A missing folder is tried once and leaves the font without icons, not broken.
    IconFont missing;
    missing.loadOnFirstUse(QStringLiteral("/nonexistent"));
    EXPECT_FALSE(missing.isLoaded());
    EXPECT_EQ(missing.codePoint("home"), std::nullopt);
    // A failed first use does not bar a later explicit load from a good folder.
    EXPECT_TRUE(missing.load(QStringLiteral(VL_ICON_ASSET_DIR)));
}

TEST(BadgeTest, CountsAndCapping) {
    struct Case {
        int count;
        bool capped;
        const char* text;
    };
    // Zero and negative counts give empty text. The cap applies above 99: 99 stays "99" and 100
    // becomes "99+", while an uncapped 100 or 1234 is written in full.
    const Case cases[] = {{0, true, ""},      {-3, false, ""},     {1, true, "1"},       {99, true, "99"},
                          {100, true, "99+"}, {100, false, "100"}, {1234, false, "1234"}};
    for (const Case& c : cases) {
        EXPECT_EQ(badgeText(c.count, c.capped), QString::fromUtf8(c.text)) << c.count;
    }
}

TEST(NavigationTest, RailAndBottomBar) {
    IconFont::instance().load(QStringLiteral(VL_ICON_ASSET_DIR));
    QWidget frame;
    frame.resize(480, 480);
    auto* rail = new NavRail(&frame);
    rail->addSpacing(12);
    RailButton* home = rail->addButton(0xE0F5, "Home");
    RailButton* chat = rail->addButton(0xE117, "Chat");
    rail->addStretch();
    // The rail caps its badge, so 100 reads "99+"; the same count on the bar below reads "100".
    chat->setBadgeCount(100);
    home->setSelected(true);
    rail->setGeometry(0, 0, 72, 480);
    EXPECT_EQ(chat->badgeText(), "99+");
    EXPECT_EQ(chat->toolTip(), "Chat");
    EXPECT_EQ(rail->width(), 72);

    auto* bar = new BottomNavBar(&frame);
    // The first element spells out std::pair so that the list's type can be deduced; the bare
    // braces after it then convert to that type.
    for (auto [icon, label] :
         {std::pair{0xE0F5, "Home"}, {0xE0C0, "Page"}, {0xE10F, "Inbox"}, {0xE117, "Chat"}, {0xE19F, "Me"}}) {
        bar->addItem(icon, label);
    }
    bar->setCurrentIndex(0);
    // The index comes first and the count second: item 3 is Chat.
    bar->setBadgeCount(3, 100);
    // Takes the width the rail leaves free: 72 + 408 = 480.
    bar->setGeometry(72, 380, 408, bar->sizeHint().height());
    frame.show();
    EXPECT_EQ(bar->item(3)->badgeText(), "100");
    QSignalSpy tapped(bar, &BottomNavBar::tabTapped);
    QTest::mouseClick(bar->item(2), Qt::LeftButton);
    ASSERT_EQ(tapped.count(), 1);
    // Reads the first argument of the first emission, the tapped index counted from zero, so Inbox
    // is 2.
    EXPECT_EQ(tapped.at(0).at(0).toInt(), 2);
    saveComponentPng(&frame, "navigation");
}

// A click leaves no outline on the selected item; focus reached with Tab shows the ring.
TEST(NavigationTest, FocusRingOnlyAfterKeyboardFocus) {
    // The items are given only blue and grays below, so a pixel of exactly this magenta can be
    // taken for the ring. The comparison is exact: a ring made only of blended edge pixels would
    // not be found.
    const QColor ring(0xFF, 0x00, 0xFF);
    const auto hasRing = [&](QWidget* widget) {
        const QImage image = widget->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == ring)
                    return true;
        return false;
    };
    QWidget frame;
    QPalette palette = frame.palette();
    // The ring is looked for in the palette's highlight colour, which the rail and the bar inherit
    // from the frame. A ring painted from another source would go unseen by hasRing.
    palette.setColor(QPalette::Highlight, ring);
    frame.setPalette(palette);
    frame.resize(480, 200);
    auto* rail = new NavRail(&frame);
    RailButton* home = rail->addButton(0xE0F5, "Home");
    RailButton* page = rail->addButton(0xE0C0, "Page");
    home->setSelectedFill(Qt::lightGray);
    home->setSelectedIconColor(Qt::blue);
    page->setIconColor(Qt::gray);
    rail->setGeometry(0, 0, 72, 200);
    auto* bar = new BottomNavBar(&frame);
    bar->addItem(0xE0F5, "Home");
    bar->addItem(0xE0C0, "Page");
    for (int i = 0; i < 2; ++i) {
        bar->item(i)->setActiveColor(Qt::blue);
        bar->item(i)->setInactiveColor(Qt::gray);
    }
    bar->setCurrentIndex(0);
    bar->setGeometry(72, 100, 408, bar->sizeHint().height());
    frame.show();
    frame.activateWindow();
    // Clicks and Tab move the real focus only in an active window, so the hasFocus checks below
    // depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));

    // The same steps run on a pair of rail items and a pair of bar items. In each pair the second
    // must follow the first in Tab order.
    for (auto [first, second] : {std::pair<QWidget*, QWidget*>{home, page}, {bar->item(0), bar->item(1)}}) {
        QTest::mouseClick(first, Qt::LeftButton);
        ASSERT_TRUE(first->hasFocus());
        EXPECT_FALSE(hasRing(first)) << first->objectName().toStdString() << ": clicked";
        QTest::keyClick(first, Qt::Key_Tab);
        ASSERT_TRUE(second->hasFocus());
        EXPECT_TRUE(hasRing(second)) << second->objectName().toStdString() << ": reached with Tab";
        // This item already holds the focus, so the click brings no new focus event; the ring has
        // to go because of the mouse press itself.
        QTest::mouseClick(second, Qt::LeftButton);
        EXPECT_FALSE(hasRing(second)) << second->objectName().toStdString() << ": clicked after Tab";
    }
}

// A focus the app moves in answer to a key (Return opening a screen) shows the ring as Tab's does; one it
// moves after a click, or after a modifier pressed alone, does not.
TEST(NavigationTest, FocusMovedByTheAppShowsTheRingWhenTheMemberUsesTheKeyboard) {
    QWidget frame;
    frame.resize(300, 100);
    auto* opener = new QPushButton("Open", &frame);
    opener->setGeometry(0, 0, 100, 40);
    auto* back = new QPushButton("Back", &frame);
    back->setGeometry(120, 0, 100, 40);
    // The ring is an object of its own here, so the test can ask whether it is visible instead of
    // searching pixels.
    FocusRing* ring = drawFocusRing(back);
    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));

    const struct {
        const char* input;
        std::function<void()> act;
        bool ring;
    } cases[] = {
        {"Return", [&] { QTest::keyClick(opener, Qt::Key_Return); }, true},
        {"a click", [&] { QTest::mouseClick(opener, Qt::LeftButton); }, false},
        {"Shift alone after a click",
         [&] {
             // The click puts the mouse in charge first, so the case shows that Shift alone does
             // not hand control back to the keyboard.
             QTest::mouseClick(opener, Qt::LeftButton);
             QTest::keyClick(opener, Qt::Key_Shift);
         },
         false},
        {"Space after a click",
         [&] {
             // Starting from the mouse again, Space by itself has to bring the ring back.
             QTest::mouseClick(opener, Qt::LeftButton);
             QTest::keyClick(opener, Qt::Key_Space);
         },
         true},
    };
    for (const auto& c : cases) {
        // Takes the focus away from back, where the previous round left it. Otherwise the setFocus
        // after the input would change nothing.
        opener->setFocus(Qt::OtherFocusReason);
        c.act();
        // The reason is the same in every case, so it cannot decide whether the ring shows; only
        // the input just before differs.
        back->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(back->hasFocus()) << c.input;
        EXPECT_EQ(ring->isVisible(), c.ring) << c.input;
        // A click on the control itself still hands it to the mouse.
        QTest::mouseClick(back, Qt::LeftButton);
        EXPECT_FALSE(ring->isVisible()) << c.input << ", then clicked";
    }
}

TEST(SettingsPaneTest, SectionsRowsAndSwitches) {
    SettingsPane pane("General");
    SettingsGroup* group = pane.addSection();
    ToggleSwitch* toggle = group->addSwitchRow("Sign in automatically on launch",
                                               "When off, the app starts at the sign-in screen next time");
    SettingsGroup* signIn = pane.addSection("Sign-in");
    SettingsRow* row = signIn->addRow("Log Out");
    row->setTrailing(makeCompactButton("Log Out"));
    // The title holds markup on purpose, for the plain text check further down.
    auto* manage = group->addRow("<b>Notifications</b>", "Choose what you receive");
    manage->setClickable(true);
    pane.resize(720, 480);
    pane.show();
    QApplication::setActiveWindow(&pane);
    (void)QTest::qWaitForWindowActive(&pane);
    manage->setFocus();

    EXPECT_EQ(group->rowCount(), 2);
    // Two rows have one divider, as it stands between them and does not follow each row.
    EXPECT_EQ(group->findChildren<QFrame*>("settingsDivider").size(), 1);
    // QTest sends the key straight to the given widget, so the toggle reacts although manage was
    // given the focus.
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_TRUE(toggle->isChecked());
    QSignalSpy activated(manage, &SettingsRow::activated);
    // Return and a click must each raise activated once, hence the count of two.
    QTest::keyClick(manage, Qt::Key_Return);
    QTest::mouseClick(manage, Qt::LeftButton);
    EXPECT_EQ(activated.count(), 2);
    // Titles are shown as typed, never as markup.
    EXPECT_EQ(manage->titleLabel()->textFormat(), Qt::PlainText);
    // Finding the button beneath the row also shows that setTrailing made it a descendant of the
    // row.
    EXPECT_GE(row->findChild<QPushButton*>("compactButton")->minimumWidth(), 64);
    saveComponentPng(&pane, "settings_pane");
}

TEST(AsyncValueViewTest, ShowsDataErrorAndLoading) {
    auto* label = makePlainLabel();
    AsyncValueView view(label);
    QSignalSpy retry(&view, &AsyncValueView::retryRequested);
    // The callback receives the text once the value holds data, and writes it to the label that
    // the view was given as its content.
    const auto show = [&](const vl::kit::AsyncValue<QString>& value) {
        view.setValue(value, [&](const QString& text) { label->setText(text); });
    };

    show(vl::kit::AsyncValue<QString>::loading());
    EXPECT_EQ(view.face(), AsyncValueView::Face::Loading);
    show(vl::kit::AsyncValue<QString>::error(std::runtime_error("Could not load signed-in devices")));
    EXPECT_EQ(view.face(), AsyncValueView::Face::Error);
    // The message is the exception's what() text. The child widgets are found by object name, so
    // renaming them breaks this test.
    EXPECT_EQ(view.findChild<QLabel*>("asyncErrorText")->text(), "Could not load signed-in devices");
    // click() works on a button that is not on screen, so the view never has to be shown.
    view.findChild<QPushButton*>("asyncRetryButton")->click();
    EXPECT_EQ(retry.count(), 1);
    show(vl::kit::AsyncValue<QString>::data("two devices"));
    EXPECT_EQ(view.face(), AsyncValueView::Face::Data);
    EXPECT_EQ(label->text(), "two devices");
}
