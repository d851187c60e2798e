/*
 * Runs the splash on a clock that moves only when a test advances it, and reads its texts and mark
 * back through the child labels' object names. Each test makes its virtual clock the default
 * before it builds a splash, since the splash's timer is counted on that clock. The status tests
 * step through the texts by time and by language; the mark tests compare pixels between themes and
 * with the icon drawn when the image is absent.
 */
#include "app/shell/splash_screen.h"

#include "kit/async/clock.h"
#include "tests/app/shell/screen_fixture.h"

#include <QLabel>
#include <QTemporaryDir>

namespace vl {
namespace {

using SplashScreenTest = test::ScreenTest;

// The label is looked up by object name and used without a null check, so renaming it in the
// screen crashes these tests rather than failing an expectation.
QString statusLabel(const SplashScreen& splash) {
    return splash.findChild<QLabel*>(QStringLiteral("splashStatus"))->text();
}

TEST_F(SplashScreenTest, StatusTextCyclesEveryInterval) {
    kit::VirtualClock clock;
    kit::ScopedDefaultClock useClock(clock);
    SplashScreen splash;
    splash.resize(430, 880);
    splash.show();
    EXPECT_EQ(statusLabel(splash), QStringLiteral("Loading…"));

    // After 1.5, 3 and 4.5 s within a 5 s stay: status 1, 2 and 0 again.
    const struct {
        qint64 advanceMs;
        int index;
        const char* text;
    } steps[] = {
        {1499, 0, "Loading…"}, {1, 1, "Checking your session…"}, {1500, 2, "Almost there…"}, {1500, 0, "Loading…"},
        {500, 0, "Loading…"},
    };
    for (const auto& step : steps) {
        // Advances add up to 1499, 1500, 3000, 4500 and 5000 ms. The first stops one millisecond
        // short of a change, and the last shows that half a second into an interval the text
        // stays.
        clock.advance(step.advanceMs);
        EXPECT_EQ(splash.statusIndex(), step.index) << "after " << clock.monotonicMs() << " ms";
        EXPECT_EQ(statusLabel(splash), QString::fromUtf8(step.text));
    }
    saveBothThemes(splash, QStringLiteral("splash"));
}

TEST_F(SplashScreenTest, RemovingTheSplashCancelsItsTimer) {
    kit::VirtualClock clock;
    kit::ScopedDefaultClock useClock(clock);
    auto splash = std::make_unique<SplashScreen>();
    // Construction alone starts the timer; this splash is never shown.
    EXPECT_EQ(clock.pendingTimers(), 1u);
    splash.reset();
    EXPECT_EQ(clock.pendingTimers(), 0u);
    clock.advance(5000); // nothing left to tick
}

TEST_F(SplashScreenTest, StatusFollowsTheLanguage) {
    kit::VirtualClock clock;
    kit::ScopedDefaultClock useClock(clock);
    SplashScreen splash;
    // The clock has not moved yet, so the text already on display must be translated in place, not
    // at the next tick.
    scope_->setLocale(QStringLiteral("ko"));
    QApplication::processEvents();
    EXPECT_EQ(statusLabel(splash), QStringLiteral("불러오는 중…"));
    clock.advance(1500);
    EXPECT_EQ(statusLabel(splash), QStringLiteral("세션을 확인하고 있어요…"));
}

QImage markOf(const SplashScreen& splash) {
    return splash.findChild<QLabel*>(QStringLiteral("splashMark"))
        ->pixmap()
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

TEST_F(SplashScreenTest, DarkThemeInvertsTheMark) {
    kit::VirtualClock clock;
    kit::ScopedDefaultClock useClock(clock);
    SplashScreen light;
    ASSERT_TRUE(light.showsMarkImage());
    // Taken as an image before the theme changes, so nothing the light splash does afterwards can
    // alter it.
    const QImage lightMark = markOf(light);
    setDark(true);
    SplashScreen dark;
    const QImage darkMark = markOf(dark);
    ASSERT_EQ(lightMark.size(), darkMark.size());
    // An opaque pixel of the (black) mark turns white; alpha stays.
    bool compared = false;
    // Stops at the first fully opaque pixel; `compared` makes a mark without one fail instead of
    // passing unchecked.
    for (int y = 0; y < lightMark.height() && !compared; ++y) {
        for (int x = 0; x < lightMark.width() && !compared; ++x) {
            const QRgb a = lightMark.pixel(x, y);
            if (qAlpha(a) != 255)
                continue;
            const QRgb b = darkMark.pixel(x, y);
            EXPECT_EQ(qAlpha(b), 255);
            EXPECT_EQ(qRed(b), 255 - qRed(a));
            EXPECT_EQ(qGreen(b), 255 - qGreen(a));
            EXPECT_EQ(qBlue(b), 255 - qBlue(a));
            compared = true;
        }
    }
    EXPECT_TRUE(compared);
    EXPECT_EQ(invertedColors(QImage()).isNull(), true);
}

TEST_F(SplashScreenTest, MissingMarkFallsBackToTheIcon) {
    kit::VirtualClock clock;
    kit::ScopedDefaultClock useClock(clock);
    QTemporaryDir empty;
    // Must come before the splashes are built, as they look for their image there.
    setScreenAssetsFolder(empty.path());
    for (bool dark : {false, true}) {
        setDark(dark);
        SplashScreen splash;
        EXPECT_FALSE(splash.showsMarkImage());
        const QImage mark = markOf(splash);
        ASSERT_FALSE(mark.isNull());
        // The stand-in is drawn in the theme's primary colour.
        const QRgb primary = kit::theme::ThemeManager::instance().current().colors.primary;
        bool found = false;
        for (int y = 0; y < mark.height() && !found; ++y)
            for (int x = 0; x < mark.width() && !found; ++x)
                found = qAlpha(mark.pixel(x, y)) == 255 && (mark.pixel(x, y) & 0xFFFFFF) == (primary & 0xFFFFFF);
        EXPECT_TRUE(found) << "dark=" << dark;
        if (dark) {
            splash.resize(430, 880);
            savePng(splash, QStringLiteral("splash_no_asset_dark"));
        }
    }
}

} // namespace
} // namespace vl
