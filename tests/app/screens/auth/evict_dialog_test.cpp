/*
 * Tests the dialog that asks whether other sessions may be ended, and the maintenance screen with
 * its retry button. The dialog tests open it through a coroutine and run the event loop so that it
 * appears among the window's children, where its parts are found by object name. The answer
 * arrives in an optional that stays empty until the coroutine resumes. The maintenance test drives
 * its screen through FakeSigninSession, where a published value plays the part of a finished
 * reload.
 */
#include "app/screens/auth/evict_confirm_dialog.h"

#include "app/widgets/busy_button.h"
#include "app/shell/maintenance_screen.h"
#include "tests/app/screens/auth/fake_signin_session.h"
#include "tests/app/shell/screen_fixture.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

namespace vl {
namespace {

using EvictDialogTest = test::ScreenTest;

// The arguments follow the field order of EvictDevice: kind, browser, os, model. An optional
// passed as {} is empty.
EvictDevice device(QString kind, std::optional<QString> browser, std::optional<QString> os,
                   std::optional<QString> model) {
    return EvictDevice{std::move(kind), std::move(browser), std::move(os), std::move(model)};
}

// The table fixes which detail wins. A model beats the rest, so "Pixel 8" hides Chrome and macOS.
// For "mobile" the system makes the name and a browser is ignored, so Safari alone gives "Mobile
// app". Otherwise browser and system are joined, one of them stands alone, or nothing known gives
// "Unknown device".
TEST_F(EvictDialogTest, DeviceNames) {
    const auto& l10n = AppLocalizations::of(nullptr);
    const struct {
        EvictDevice device;
        const char* name;
    } cases[] = {
        {device("web", QStringLiteral("Chrome"), QStringLiteral("macOS"), QStringLiteral("Pixel 8")), "Pixel 8"},
        {device("mobile", QStringLiteral("Safari"), std::nullopt, std::nullopt), "Mobile app"},
        {device("mobile", std::nullopt, QStringLiteral("iOS"), std::nullopt), "iOS app"},
        {device("web", QStringLiteral("Chrome"), QStringLiteral("Windows"), std::nullopt), "Chrome · Windows"},
        {device("web", std::nullopt, QStringLiteral("Linux"), std::nullopt), "Linux"},
        {device("desktop", std::nullopt, std::nullopt, std::nullopt), "Unknown device"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(evictDeviceName(l10n, c.device), QString::fromUtf8(c.name)) << c.name;
    // The strings are fetched again after the switch, because l10n above was taken for the first
    // language.
    scope_->setLocale(QStringLiteral("ja"));
    EXPECT_EQ(evictDeviceName(AppLocalizations::of(nullptr), device("mobile", {}, QStringLiteral("Android"), {})),
              QStringLiteral("Android アプリ"));
}

// Parameters by value: a capturing lambda coroutine would outlive its captures.
QCoro::Task<void> askInto(QWidget* window, QList<EvictCandidate> candidates, std::optional<bool>* result) {
    // Suspends until the dialog is answered, so an empty result means the question is still open.
    // The window and the result must both outlive the task.
    const bool answer = co_await showEvictConfirmDialog(window, std::move(candidates));
    *result = answer;
}

TEST_F(EvictDialogTest, ListsTheSessionsAndAnswersTheChoice) {
    QWidget window;
    window.resize(430, 880);
    window.show();
    // The first entry has a time of last use and the other two have none. The third carries markup
    // in its model name, which the label must hold as plain characters.
    const QList<EvictCandidate> candidates{
        {QStringLiteral("s1"), device("web", QStringLiteral("Chrome"), QStringLiteral("macOS"), {}),
         QDateTime(QDate(2024, 3, 5), QTime(9, 7))},
        {QStringLiteral("s2"), device("mobile", {}, {}, {}), std::nullopt},
        {QStringLiteral("s3"), device("web", {}, {}, QStringLiteral("Galaxy <b>S24</b>")), std::nullopt},
    };
    // The passes share one window, so each has to remove its dialog before the next one searches
    // for its own.
    for (int answer : {1, 0, -1}) { // confirm, cancel, Esc
        std::optional<bool> result;
        auto task = askInto(&window, candidates, &result);
        QApplication::processEvents();
        auto* dialog = window.findChild<EvictConfirmDialog*>();
        ASSERT_NE(dialog, nullptr);
        QStringList names;
        for (auto* label : dialog->findChildren<QLabel*>(QStringLiteral("evictCandidateName")))
            names << label->text();
        EXPECT_EQ(names, (QStringList{QStringLiteral("Chrome · macOS"), QStringLiteral("Mobile app"),
                                      QStringLiteral("Galaxy <b>S24</b>")}));
        // One label for three candidates: a session without a time gets no "Last used" line.
        const auto lastUsed = dialog->findChildren<QLabel*>(QStringLiteral("evictCandidateLastUsed"));
        ASSERT_EQ(lastUsed.size(), 1);
        EXPECT_EQ(lastUsed[0]->text(), QStringLiteral("Last used 2024-03-05 09:07"));
        if (answer == 1) {
            savePng(window, QStringLiteral("evict_confirm_light"));
            dialog->findChild<QPushButton*>(QStringLiteral("evictConfirmButton"))->click();
        } else if (answer == 0) {
            dialog->findChild<QPushButton*>(QStringLiteral("evictCancelButton"))->click();
        } else {
            // The dismissal has to be accepted, and it counts as a no, just like the cancel
            // button.
            EXPECT_TRUE(dialog->requestDismiss());
        }
        QApplication::processEvents();
        // processEvents() does not deliver deferred deletions here, so they are sent explicitly.
        // Otherwise the next pass could find the dialog that was just closed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(result.has_value()) << answer;
        EXPECT_EQ(*result, answer == 1);
    }
    setDark(true);
    {
        auto task = showEvictConfirmDialog(&window, candidates);
        QApplication::processEvents();
        savePng(window, QStringLiteral("evict_confirm_dark"));
        // Ends the question directly, so the coroutine completes before the task leaves this
        // scope.
        window.findChild<EvictConfirmDialog*>()->finish(false);
        QApplication::processEvents();
    }
}

// A screen reader meets the question as a dialog with its title and explanation, the focus on its answer;
// Tab reaches the list, named by what it lists, and Return there answers yes.
TEST_F(EvictDialogTest, ReadsAsADialogAndOpensOnTheAnswer) {
    QWidget window;
    window.resize(430, 880);
    window.show();
    const QList<EvictCandidate> candidates{{QStringLiteral("s1"), device("mobile", {}, {}, {}), std::nullopt}};
    std::optional<bool> result;
    auto task = askInto(&window, candidates, &result);
    QApplication::processEvents();
    auto* dialog = window.findChild<EvictConfirmDialog*>();
    ASSERT_NE(dialog, nullptr);
    const auto& l10n = AppLocalizations::of(nullptr);
    // The role, name and description are read from the panel inside the dialog widget.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(dialog->panel());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Dialog);
    EXPECT_EQ(face->text(QAccessible::Name), l10n.evictTitle());
    EXPECT_EQ(face->text(QAccessible::Description), l10n.evictExplanation());
    // The window's own focusWidget() is asked, which does not depend on the window being the
    // active one on the desktop.
    EXPECT_EQ(window.focusWidget(), dialog->findChild<QPushButton*>(QStringLiteral("evictConfirmButton")));

    QTest::keyClick(window.focusWidget(), Qt::Key_Tab);
    QWidget* list = window.focusWidget();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->objectName(), QStringLiteral("evictCandidateList"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(list)->text(QAccessible::Name), l10n.evictExplanation());
    // The key goes to the list, not to the confirm button, so the list itself has to turn Return
    // into the answer.
    QTest::keyClick(list, Qt::Key_Return);
    QApplication::processEvents();
    // Comparing with a filled optional also fails when no answer has arrived.
    EXPECT_EQ(result, std::optional<bool>(true));
}

using MaintenanceTest = test::ScreenTest;

TEST_F(MaintenanceTest, RetryRestoresOnceAndShowsProgress) {
    auto session = std::make_shared<test::FakeSigninSession>();
    // Set directly instead of published, since no screen listens yet and the new one reads its
    // starting value from the session.
    session->current = SigninSession::Value::error(std::make_exception_ptr(std::runtime_error("offline")));
    MaintenanceScreen screen(session);
    screen.resize(430, 880);
    screen.show();
    EXPECT_EQ(
        screen.findChild<QLabel*>(QStringLiteral("maintenanceMessage"))->text(),
        QStringLiteral("Cannot reach the server.\nIt may be under maintenance, or check your network connection"));
    EXPECT_FALSE(screen.retryButton()->isBusy());
    saveBothThemes(screen, QStringLiteral("maintenance"));

    // The fake's reload() publishes loading, which turns the button busy until the test publishes
    // the next value.
    QTest::mouseClick(screen.retryButton(), Qt::LeftButton);
    EXPECT_EQ(session->reloads, 1);
    EXPECT_TRUE(screen.retryButton()->isBusy());
    // Pressed again during the same restore: nothing.
    QTest::mouseClick(screen.retryButton(), Qt::LeftButton);
    // click() does not pass through mouse events, so this is a second way in that has to be
    // blocked too.
    screen.retryButton()->click();
    EXPECT_EQ(session->reloads, 1);

    // Still unreachable: the label returns.
    session->publish(SigninSession::Value::error(std::make_exception_ptr(std::runtime_error("offline"))));
    EXPECT_FALSE(screen.retryButton()->isBusy());
    EXPECT_TRUE(screen.retryButton()->isEnabled());
}

} // namespace
} // namespace vl
