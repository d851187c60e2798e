/*
 * Checks the message bar of the application's real root: one host serves screens and dialogs, a
 * message stays up after its screen is left, and a missing picture worker is reported to the
 * member. The last check needs a program with no worker beside it, so the test copies its own
 * executable to an empty folder and runs one disabled test there. The child prints what it saw,
 * and the parent judges that output.
 */
#include "app/images/picture_worker.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/l10n/localization_scope.h"
#include "app/shell/app_router.h"
#include "app/shell/velmora_app.h"
#include "kit/router/router.h"
#include "kit/ui/snack_bar_host.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <gtest/gtest.h>

namespace vl {
namespace {

// Handling one event can post another, so a few passes are made to let navigation and layout
// finish.
void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A screen that shows a message and at once moves the member elsewhere (as a failed workspace lookup does)
// relies on the root's host: the message outlives the screen.
TEST(RootSnackBars, ScreensAndDialogsOfTheRealRootShareOneHostThatOutlivesTheScreen) {
    LocalizationScope scope;
    kit::ProviderContainer container;
    container.notifier(redirectSessionProvider).publish(RedirectSession{RedirectSession::Phase::Data});
    VelmoraApp app(container, nullptr);
    app.resize(430, 880);
    app.show();
    app.router().go(QStringLiteral("/auth/signin"));
    settle();

    QWidget* page = app.router().rootNavigator();
    // The list of widgets is taken once, but page moves down each time a visible direct child of
    // it comes up, so the host is looked up from deep inside the screen.
    for (QWidget* child : page->findChildren<QWidget*>())
        if (child->isVisible() && child->parentWidget() == page)
            page = child;
    kit::ui::SnackBarHost* host = kit::ui::SnackBarHost::of(page);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host, app.snackBars());

    // A dialog is a window of its own, yet through its parent it must find the same host and not
    // go without one.
    QDialog dialog(page);
    EXPECT_EQ(kit::ui::SnackBarHost::of(&dialog), host);

    kit::ui::SnackBarOptions options;
    options.text = QStringLiteral("Workspace not found");
    EXPECT_TRUE(kit::ui::showSnackBar(QPointer<QWidget>(page), options));
    app.router().go(QStringLiteral("/auth/forgot-password"));
    settle();
    EXPECT_TRUE(host->isShowing());
    EXPECT_EQ(host->currentText(), options.text);
}

// Run by the test below from a copy of this program outside the build folder, with no picture worker beside it.
TEST(RootSnackBars, DISABLED_WithoutAPictureWorker) {
    LocalizationScope scope;
    kit::ProviderContainer container;
    container.notifier(redirectSessionProvider).publish(RedirectSession{RedirectSession::Phase::Data});
    VelmoraApp app(container, nullptr);
    app.resize(430, 880);
    app.show();
    warmPictureWorkers(); // as a loader does when it begins to fetch a picture
    // The result is printed and not asserted, so the child exits with 0 even when nothing was
    // shown and the parent can report the text.
    const bool shown = QTest::qWaitFor([&app] { return app.snackBars()->isShowing(); }, 30000);
    std::printf("shown: %d\n", int(shown));
    std::printf("text: %s\n", qPrintable(app.snackBars()->currentText()));
    std::fflush(stdout);
}

TEST(RootSnackBars, WithoutAPictureWorkerTheMemberIsToldWhyPicturesDoNotShow) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString copy = elsewhere.filePath(QStringLiteral("app_root_test"));
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    QProcess child;
    // Error output is merged in, so a failing child explains itself in the parent's messages.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The DISABLED_ prefix keeps this test out of ordinary runs, so the child needs the second
    // option as well as the filter.
    child.start(copy, {QStringLiteral("--gtest_filter=RootSnackBars.DISABLED_WithoutAPictureWorker"),
                       QStringLiteral("--gtest_also_run_disabled_tests")});
    // Well above the 30 seconds the child itself may wait for the message.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
    // Parent and child both open a scope, so the expected text is looked up in the language the
    // child printed.
    LocalizationScope scope;
    EXPECT_TRUE(output.contains(QStringLiteral("shown: 1\n"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("text: ") + currentLocalizations().picturesCannotShow()))
        << output.toStdString();
}

} // namespace
} // namespace vl
