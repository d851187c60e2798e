// The whole client while a screen reader reads it: the reader walks the window's whole accessibility tree over
// the accessibility bus every 0.4 s, as a tool does, while the member goes through the client.
#include "tests/e2e/app_flow_fixture.h"
#include "tests/support/screen_reader.h"

#include <QApplication>

namespace vl {
namespace {

using e2e::AppFlowTest;

class ScreenReaderFlowTest : public AppFlowTest {
protected:
    void TearDown() override {
        reader_.stop();
        AppFlowTest::TearDown();
    }
    // Opens a tab's screen and lets the reader walk it while it fills, and once more from its top after.
    void openAndRead(const QString& where, const char* ready) {
        app()->router().go(where);
        ASSERT_TRUE(reaches(where)) << "stuck at " << location().toStdString();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QWidget* w = find(ready);
                return w && w->isVisible();
            },
            20000))
            << ready << " not shown";
        const int walked = reader_.walks();
        ASSERT_TRUE(QTest::qWaitFor([&] { return reader_.walks() >= walked + 2; }, kHangMs))
            << "the reader stalled: " << reader_.failure().toStdString();
    }
    // As a member signs out: the profile, "Account Info", "Log Out" and its confirmation.
    void signOut() {
        app()->router().go(QStringLiteral("/me"));
        ASSERT_TRUE(reaches(QStringLiteral("/me")));
        clickWhenShown("meMenu-account");
        ASSERT_TRUE(reaches(QStringLiteral("/me/settings/account")));
        clickWhenShown("accountLogOut");
        clickWhenShown("logoutConfirm");
        ASSERT_TRUE(reaches(QStringLiteral("/auth/signin")));
    }

    test::ScreenReader reader_;
};

// Signing out and in as another member while the reader reads, and the screens of the new session: the
// client keeps answering it, and nothing it reads is gone.
TEST_F(ScreenReaderFlowTest, SigningOutAndInWhileAReaderWalksTheTree) {
    ASSERT_TRUE(test::ScreenReader::listen()) << "the accessibility bridge did not turn on";
    app()->window()->resize(430, 880);
    reader_.start();
    const QString password = QStringLiteral("velmora-demo-1");
    signInThroughTheForm(QStringLiteral("member@velmora.test"), password);
    openAndRead(QStringLiteral("/page"), "pageTree");
    openAndRead(QStringLiteral("/me"), "meScreen");
    signOut();
    if (HasFatalFailure())
        return;
    signInThroughTheForm(QStringLiteral("owner@velmora.test"), password);
    openAndRead(QStringLiteral("/page"), "pageTree");
    EXPECT_TRUE(reader_.failure().isEmpty()) << reader_.failure().toStdString();
    EXPECT_FALSE(reader_.lastWalk().isEmpty());
}

// Going between Pages and Me while the reader reads: the client keeps answering it as screens fill and go.
TEST_F(ScreenReaderFlowTest, OpeningPagesAndMeWhileAReaderWalksTheTree) {
    ASSERT_TRUE(test::ScreenReader::listen()) << "the accessibility bridge did not turn on";
    // As the client opens: narrow, so Home and Me scroll, and leaving a screen hides its scroll bar.
    app()->window()->resize(430, 880);
    reader_.start();
    signInThroughTheForm(QStringLiteral("owner@velmora.test"), QStringLiteral("velmora-demo-1"));
    openAndRead(QStringLiteral("/page"), "pageTree");
    openAndRead(QStringLiteral("/me"), "meScreen");
    openAndRead(QStringLiteral("/page"), "pageTree");
    EXPECT_TRUE(reader_.failure().isEmpty()) << reader_.failure().toStdString();
    EXPECT_FALSE(reader_.lastWalk().isEmpty());
}

} // namespace
} // namespace vl
