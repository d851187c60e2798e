/*
 * Checks that a held FirstFrame gate opens through openOnFirstFrame when the widget's window is
 * exposed, or after the fallback delay in milliseconds if that never happens.
 */
#include "kit/ui/first_frame_watch.h"

#include "kit/async/first_frame.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using vl::kit::FirstFrame;
using vl::kit::ui::openOnFirstFrame;

namespace {

TEST(FirstFrameWatchTest, OpensOnceTheTopLevelWindowIsExposed) {
    // The root sits inside a window that is shown only later, as the host shows its window after
    // the engine's first frame.
    FirstFrame gate;
    gate.hold();
    QWidget window;
    auto* root = new QLabel(QStringLiteral("root"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(root);
    // The 60 second fallback outlasts the 10 second wait below, so only the window's exposure can
    // open the gate in time.
    openOnFirstFrame(root, gate, 60000);
    QTest::qWait(50);
    EXPECT_FALSE(gate.isOpen()) << "opened before the window was shown";

    window.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return gate.isOpen(); }, 10000));
}

TEST(FirstFrameWatchTest, OpensAfterTheFallbackWhenNeverShownOrAtOnceWhenShownAlready) {
    FirstFrame hidden;
    hidden.hold();
    QWidget never;
    openOnFirstFrame(&never, hidden, 30);
    // Checked before the event loop runs again, so the 30 ms fallback must not open the gate
    // inside the call.
    EXPECT_FALSE(hidden.isOpen());
    EXPECT_TRUE(QTest::qWaitFor([&] { return hidden.isOpen(); }, 10000));

    FirstFrame shown;
    QWidget visible;
    visible.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&visible));
    shown.hold();
    openOnFirstFrame(&visible, shown, 60000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.isOpen(); }, 10000));
}

} // namespace
