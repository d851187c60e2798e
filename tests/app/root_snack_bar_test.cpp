#include "app/l10n/localization_scope.h"
#include "app/shell/app_router.h"
#include "app/shell/velmora_app.h"
#include "kit/router/router.h"
#include "kit/ui/snack_bar_host.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>

#include <gtest/gtest.h>

namespace vl {
namespace {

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
    for (QWidget* child : page->findChildren<QWidget*>())
        if (child->isVisible() && child->parentWidget() == page)
            page = child;
    kit::ui::SnackBarHost* host = kit::ui::SnackBarHost::of(page);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host, app.snackBars());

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

} // namespace
} // namespace vl
