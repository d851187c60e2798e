/*
 * Runs the devices pane in a real window against a fake service and checks its rows, its
 * confirmations and its reloads. The fixture builds the window, waits for the first load and reads
 * the rows back from the pane's model. Actions that ask first are coroutines: a test starts one,
 * answers its dialog and only then awaits it, as awaiting first would wait for an answer nobody
 * gives. The fake's lists and failure flags have to be set before the load or action that uses
 * them.
 */
#include "app/shell/devices_pane.h"

#include "kit/ui/settings_pane.h"
#include "kit/ui/snack_bar_host.h"
#include "tests/app/shell/settings_fixture.h"
#include "tests/support/await.h"

#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <functional>

namespace vl {
namespace {

using test::await;

class DevicesPaneTest : public test::SettingsTest {
protected:
    // A window with a snack bar host around the pane, as the main shell gives it.
    DevicesPane& open() {
        // The window owns the pane and the snack bar host, so the two plain pointers are valid
        // only as long as this window lives; opening again replaces all three.
        window_ = std::make_unique<QWidget>();
        window_->resize(900, 640);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        pane_ = new DevicesPane(*container, recordSignOut(), window_.get());
        layout->addWidget(pane_);
        host_ = new kit::ui::SnackBarHost(window_.get());
        window_->show();
        // Tests can read rows straight after opening, because the first load has ended by then.
        waitLoaded();
        return *pane_;
    }
    void waitLoaded() {
        (void)QTest::qWaitFor([this] { return !pane_->findChild<QWidget*>(QStringLiteral("devicesLoading")); }, 2000);
        // The wait's result is dropped: a load that never ends shows up in the test's own checks
        // after two seconds.
        QApplication::processEvents();
    }
    // The rows the pane shows: none while the list is hidden.
    std::vector<DeviceCell> rows() const {
        // Asked relative to the window, so the answer tells whether the pane hid the list, not
        // whether the window is on screen.
        if (!pane_->list()->isVisibleTo(window_.get()))
            return {};
        return pane_->model()->items();
    }
    QString rowText(int row) const {
        return pane_->model()->data(pane_->model()->index(row), Qt::AccessibleTextRole).toString();
    }
    // The pane's scroll area does the scrolling, so the position is read from it and not from the
    // list.
    QScrollBar* paneScroll() const {
        return pane_->findChild<QScrollArea*>(QStringLiteral("settingsPaneScroll"))->verticalScrollBar();
    }

    std::unique_ptr<QWidget> window_;
    DevicesPane* pane_ = nullptr;
    kit::ui::SnackBarHost* host_ = nullptr;
};

TEST_F(DevicesPaneTest, RowsShowTheCurrentDeviceAndLastActivity) {
    // Ten seconds past five minutes: 310 seconds is five whole minutes, and still is if the test
    // takes some seconds to get to the comparison.
    const QDateTime fiveMinutesAgo = QDateTime::currentDateTime().addSecs(-5 * 60 - 10);
    api->sessions = {
        test::session("s1", "This laptop", true, "web", fiveMinutesAgo),
        test::session("s2", "Phone", false, "mobile"),
        test::session("s3", "", false, "desktop", fiveMinutesAgo),
    };
    // This session has an empty name, so its title has to come from the label.
    api->sessions[2].deviceLabel = QStringLiteral("Windows PC");
    open();

    ASSERT_EQ(rows().size(), 3u);
    // The answer's order; the accessible name says what the row shows and offers.
    const struct {
        const char* id;
        const char* title;
        const char* subtitle;
        bool mobile;
        const char* spoken;
    } expected[] = {
        {"s1", "This laptop", "Last active 5 minutes ago", false,
         "This laptop, Last active 5 minutes ago, This device"},
        {"s2", "Phone", "", true, "Phone, Sign out"}, // no last-seen time: no subtitle
        {"s3", "Windows PC", "Last active 5 minutes ago", false, "Windows PC, Last active 5 minutes ago, Sign out"},
    };
    const std::vector<DeviceCell> shown = rows();
    for (int i = 0; i < 3; ++i) {
        const auto& e = expected[i];
        const DeviceCell& cell = shown[std::size_t(i)];
        EXPECT_EQ(cell.id, QString::fromUtf8(e.id));
        EXPECT_EQ(cell.title, QString::fromUtf8(e.title)) << e.id;
        EXPECT_EQ(deviceSubtitle(cell), QString::fromUtf8(e.subtitle)) << e.id;
        EXPECT_EQ(cell.mobile, e.mobile) << e.id;
        EXPECT_EQ(rowText(i), QString::fromUtf8(e.spoken)) << e.id;
    }
    saveBothThemes(*window_, QStringLiteral("settings_security"));
}

TEST_F(DevicesPaneTest, LoadFailureOffersRetry) {
    api->failList = true;
    open();
    ASSERT_TRUE(pane_->findChild<QWidget*>(QStringLiteral("devicesError")));
    // The error replaces the list, and a hidden list counts as no rows.
    EXPECT_TRUE(rows().empty());
    saveBothThemes(*window_, QStringLiteral("settings_security_error"));
    api->failList = false;
    api->sessions = {test::session("s1", "This laptop", true)};
    pane_->findChild<QPushButton*>(QStringLiteral("devicesRetry"))->click();
    (void)QTest::qWaitFor([this] { return rows().size() == 1; }, 2000);
    EXPECT_EQ(rows().size(), 1u);
    // One failed load and one by the button: the pane does not retry by itself.
    EXPECT_EQ(api->listCalls, 2);
}

TEST_F(DevicesPaneTest, RevokeAsksThenReloadsAndReportsFailure) {
    // The slash and the space in the id check that it reaches the service unchanged.
    api->sessions = {test::session("s1", "This laptop", true), test::session("a/b c", "Phone", false, "mobile")};
    open();
    // Counted after the first load and before both attempts, so the final count also proves that
    // the dismissed one reloaded nothing.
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
    // The fake records the request even when it fails, so a single entry means it was sent once.
    EXPECT_EQ(api->revoked, QStringList{QStringLiteral("a/b c")});
    EXPECT_TRUE(host_->isShowing());
    EXPECT_EQ(host_->currentText(), QStringLiteral("Could not sign the device out"));
    (void)QTest::qWaitFor([&] { return api->listCalls > before; }, 2000);
    EXPECT_EQ(api->listCalls, before + 1);
    // Signing another device out must leave this one signed in, also when the request fails.
    EXPECT_EQ(signOuts, 0);
}

// Each way to sign a row out asks first; the current device offers none.
TEST_F(DevicesPaneTest, RowActionsAskToSignThatDeviceOut) {
    api->sessions = {test::session("s1", "This laptop", true), test::session("s2", "Phone", false, "mobile")};
    open();
    QListView* list = pane_->list();
    // Asks the delegate itself where the action lies, from the same row rectangle and font, so the
    // click follows the layout instead of fixed coordinates.
    const auto signOutPoint = [&](int row) {
        QStyleOptionViewItem option;
        option.rect = list->visualRect(pane_->model()->index(row));
        option.rect.setTop(option.rect.top() + 1); // below the divider
        option.font = list->font();
        return static_cast<DeviceCellDelegate*>(list->itemDelegate())->signOutRect(option).center();
    };
    const struct {
        const char* how;
        std::function<void()> act;
    } ways[] = {
        {"click", [&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, signOutPoint(1)); }},
        {"enter",
         [&] {
             list->setFocus();
             list->setCurrentIndex(pane_->model()->index(1));
             QTest::keyClick(list, Qt::Key_Return);
         }},
    };
    for (const auto& way : ways) {
        // A dialog left over from the previous way would be mistaken for the one this way has to
        // open.
        ASSERT_EQ(kit::ui::ModalOverlay::topmost(), nullptr) << way.how;
        way.act();
        ASSERT_NE(dialog(), nullptr) << way.how;
        answer(false);
        // Closing may take a moment, and the next way starts by requiring that no dialog is open.
        ASSERT_TRUE(QTest::qWaitFor([] { return kit::ui::ModalOverlay::topmost() == nullptr; }, 2000)) << way.how;
    }
    EXPECT_TRUE(api->revoked.isEmpty());

    // The current device: neither a click where the action would be nor Enter asks anything.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, signOutPoint(0));
    list->setCurrentIndex(pane_->model()->index(0));
    QTest::keyClick(list, Qt::Key_Return);
    // Gives a wrongly opened dialog the chance to appear before its absence is checked.
    QApplication::processEvents();
    EXPECT_EQ(kit::ui::ModalOverlay::topmost(), nullptr);
}

// A reload with one device renamed keeps the focused row, its selection and the pane's scroll
// position, and shows the new name.
TEST_F(DevicesPaneTest, ReloadKeepsFocusSelectionAndScroll) {
    // The fake hands its list over on each load: every load gets a fresh one.
    const auto sessions = [](const char* renamed3, const char* renamed24) {
        QList<DeviceSessionDto> out;
        for (int i = 0; i < 30; ++i) {
            // The ids stay the same from load to load and only names change, so a row can be
            // recognised after the reload.
            const QByteArray id = QStringLiteral("s%1").arg(i).toUtf8();
            const QByteArray name = QStringLiteral("Device %1").arg(i).toUtf8();
            out.append(test::session(id.constData(),
                                     i == 3    ? renamed3
                                     : i == 24 ? renamed24
                                               : name.constData(),
                                     i == 0));
        }
        return out;
    };
    api->sessions = sessions("Device 3", "Device 24");
    open();
    QListView* list = pane_->list();
    ASSERT_EQ(rows().size(), 30u);
    list->setFocus();
    // Row 24 of 30 lies below the visible part, so making it current has to scroll the pane; at
    // position 0 the later comparison would prove little.
    list->setCurrentIndex(pane_->model()->index(24));
    QApplication::processEvents();
    const int scroll = paneScroll()->value();
    ASSERT_GT(scroll, 0); // the current row was brought into view

    api->sessions = sessions("Also renamed", "Renamed");
    container->invalidate(deviceSessionsProvider);
    // The old list has 30 rows too, so the new title of row 3 is what shows that the reload has
    // arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 30u && rows()[3].title == "Also renamed"; }, 2000));
    QApplication::processEvents();

    // The current row is itself renamed, so it has to keep its focus and selection although its
    // content changed.
    EXPECT_EQ(rows()[24].title, QStringLiteral("Renamed"));
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(list->currentIndex().row(), 24);
    EXPECT_EQ(list->selectionModel()->selectedRows(), QModelIndexList{pane_->model()->index(24)});
    EXPECT_EQ(paneScroll()->value(), scroll);
}

TEST_F(DevicesPaneTest, SignOutEverywhere) {
    api->sessions = {test::session("s1", "This laptop", true)};
    open();

    auto dismissed = pane_->signOutEverywhere();
    answer(false);
    await(std::move(dismissed));
    // A dismissed question reaches neither the service nor this device's own sign-out.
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
    // The first dialog was the question; this one is the notice that follows the failed request.
    auto* notice = dialog();
    ASSERT_NE(notice, nullptr);
    QStringList texts;
    // The text is looked for across all labels, so the check does not depend on which of them
    // carries it.
    for (auto* label : notice->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.join(QLatin1Char('\n')).contains(QStringLiteral("Other devices could not be signed out")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(signOuts, 0); // not before the member has read it
    saveBothThemes(*window_, QStringLiteral("settings_security_signout_failed"));
    // Closing the notice lets the coroutine go on, and only then does this device sign out, even
    // though the others could not be.
    notice->findChild<QPushButton*>()->click();
    await(std::move(running));
    EXPECT_EQ(signOuts, 1);
}

} // namespace
} // namespace vl
