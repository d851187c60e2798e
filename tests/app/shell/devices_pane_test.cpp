#include "app/shell/devices_pane.h"

#include "kit/ui/settings_pane.h"
#include "kit/ui/snack_bar_host.h"
#include "tests/app/shell/settings_fixture.h"
#include "tests/support/await.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vl {
namespace {

using test::await;

class DevicesPaneTest : public test::SettingsTest {
protected:
    // A window with a snack bar host around the pane, as the main shell gives it.
    DevicesPane& open() {
        window_ = std::make_unique<QWidget>();
        window_->resize(900, 640);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        pane_ = new DevicesPane(*container, recordSignOut(), window_.get());
        layout->addWidget(pane_);
        host_ = new kit::ui::SnackBarHost(window_.get());
        window_->show();
        waitLoaded();
        return *pane_;
    }
    void waitLoaded() {
        (void)QTest::qWaitFor([this] { return !pane_->findChild<QWidget*>(QStringLiteral("devicesLoading")); }, 2000);
        QApplication::processEvents();
    }
    QList<kit::ui::SettingsRow*> rows() const {
        return pane_->findChildren<kit::ui::SettingsRow*>(QStringLiteral("deviceRow"));
    }
    kit::ui::SettingsRow* row(const char* id) const {
        for (auto* r : rows())
            if (r->property("sessionId").toString() == QString::fromUtf8(id))
                return r;
        return nullptr;
    }

    std::unique_ptr<QWidget> window_;
    DevicesPane* pane_ = nullptr;
    kit::ui::SnackBarHost* host_ = nullptr;
};

TEST_F(DevicesPaneTest, RowsShowTheCurrentDeviceAndLastActivity) {
    const QDateTime fiveMinutesAgo = QDateTime::currentDateTime().addSecs(-5 * 60 - 10);
    api->sessions = {
        test::session("s1", "This laptop", true, "web", fiveMinutesAgo),
        test::session("s2", "Phone", false, "mobile"),
        test::session("s3", "", false, "desktop", fiveMinutesAgo),
    };
    api->sessions[2].deviceLabel = QStringLiteral("Windows PC");
    open();

    ASSERT_EQ(rows().size(), 3);
    EXPECT_EQ(rows()[0]->property("sessionId").toString(), QStringLiteral("s1")); // the answer's order
    const struct {
        const char* id;
        const char* title;
        const char* subtitle;
        bool badge;
        bool signOut;
    } expected[] = {
        {"s1", "This laptop", "Last active 5 minutes ago", true, false},
        {"s2", "Phone", "", false, true}, // no last-seen time: no subtitle
        {"s3", "Windows PC", "Last active 5 minutes ago", false, true},
    };
    for (const auto& e : expected) {
        auto* r = row(e.id);
        ASSERT_TRUE(r) << e.id;
        EXPECT_EQ(r->titleLabel()->text(), QString::fromUtf8(e.title)) << e.id;
        EXPECT_EQ(r->titleLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(r->subtitleLabel()->isVisibleTo(r) ? r->subtitleLabel()->text() : QString(),
                  QString::fromUtf8(e.subtitle))
            << e.id;
        auto* badge = r->findChild<QLabel*>(QStringLiteral("deviceThisBadge"));
        EXPECT_EQ(badge != nullptr, e.badge) << e.id;
        if (badge) {
            EXPECT_EQ(badge->text(), QStringLiteral("This device"));
        }
        EXPECT_EQ(r->findChild<QPushButton*>(QStringLiteral("deviceSignOut")) != nullptr, e.signOut) << e.id;
    }
    saveBothThemes(*window_, QStringLiteral("settings_security"));
}

TEST_F(DevicesPaneTest, LoadFailureOffersRetry) {
    api->failList = true;
    open();
    ASSERT_TRUE(pane_->findChild<QWidget*>(QStringLiteral("devicesError")));
    EXPECT_TRUE(rows().isEmpty());
    saveBothThemes(*window_, QStringLiteral("settings_security_error"));
    api->failList = false;
    api->sessions = {test::session("s1", "This laptop", true)};
    pane_->findChild<QPushButton*>(QStringLiteral("devicesRetry"))->click();
    (void)QTest::qWaitFor([this] { return rows().size() == 1; }, 2000);
    EXPECT_EQ(rows().size(), 1);
    EXPECT_EQ(api->listCalls, 2);
}

TEST_F(DevicesPaneTest, RevokeAsksThenReloadsAndReportsFailure) {
    api->sessions = {test::session("s1", "This laptop", true), test::session("a/b c", "Phone", false, "mobile")};
    open();
    const int before = api->listCalls;

    // Dismissed: nothing is sent.
    auto dismissed = pane_->revoke(QStringLiteral("a/b c"));
    answer(false);
    await(std::move(dismissed));
    EXPECT_TRUE(api->revoked.isEmpty());

    // Failed: the snack bar says so and the list is loaded again anyway.
    api->failRevoke = true;
    auto failed = pane_->revoke(QStringLiteral("a/b c"));
    answer(true);
    await(std::move(failed));
    EXPECT_EQ(api->revoked, QStringList{QStringLiteral("a/b c")});
    EXPECT_TRUE(host_->isShowing());
    EXPECT_EQ(host_->currentText(), QStringLiteral("Could not sign the device out"));
    (void)QTest::qWaitFor([&] { return api->listCalls > before; }, 2000);
    EXPECT_EQ(api->listCalls, before + 1);
    EXPECT_EQ(signOuts, 0);
}

TEST_F(DevicesPaneTest, SignOutEverywhere) {
    api->sessions = {test::session("s1", "This laptop", true)};
    open();

    auto dismissed = pane_->signOutEverywhere();
    answer(false);
    await(std::move(dismissed));
    EXPECT_EQ(api->logoutAllCalls, 0);
    EXPECT_EQ(signOuts, 0);

    auto succeeded = pane_->signOutEverywhere();
    answer(true);
    await(std::move(succeeded));
    EXPECT_EQ(api->logoutAllCalls, 1);
    EXPECT_EQ(signOuts, 1);
    EXPECT_EQ(kit::ui::ModalOverlay::topmost(), nullptr); // nothing to tell
}

TEST_F(DevicesPaneTest, FailedSignOutEverywhereIsToldBeforeThisDeviceSignsOut) {
    api->sessions = {test::session("s1", "This laptop", true)};
    api->failLogoutAll = true;
    open();

    auto running = pane_->signOutEverywhere();
    answer(true);
    auto* notice = dialog();
    ASSERT_NE(notice, nullptr);
    QStringList texts;
    for (auto* label : notice->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.join(QLatin1Char('\n')).contains(QStringLiteral("Other devices could not be signed out")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(signOuts, 0); // not before the member has read it
    saveBothThemes(*window_, QStringLiteral("settings_security_signout_failed"));
    notice->findChild<QPushButton*>()->click();
    await(std::move(running));
    EXPECT_EQ(signOuts, 1);
}

} // namespace
} // namespace vl
