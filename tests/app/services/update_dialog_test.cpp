/*
 * Drives the recommended-update dialog through real widgets and checks when it appears, what it
 * offers and what it remembers. The fixture starts the dialog as a coroutine on a shown window,
 * finds it by object name and answers it with Later. Later stores the version in the shared
 * preferences, and the next start reads it to decide whether to show anything. The preferences
 * live in a temporary folder, so each test begins with nothing postponed.
 */
#include "app/l10n/localization_scope.h"
#include "app/services/launch_update_check.h"
#include "app/theme/app_theme.h"
#include "kit/prefs/prefs_store.h"
#include "kit/theme/theme_manager.h"

#include "tests/support/app_look.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace vl {
namespace {

class UpdateDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        kit::prefs::PrefsStore::setSharedPath(dir.filePath(QStringLiteral("prefs.json")));
        scope.setLocale(QStringLiteral("en"));
        window.resize(430, 700);
        window.show();
    }

    // Starts the dialog and answers whether it appeared.
    QWidget* open(AppUpdateJudgement judgement) {
        // The new dialog starts before emplace drops the previous task, so a test may call this
        // again after answering the first dialog.
        task.emplace(showRecommendedUpdateDialog(&window, judgement));
        QApplication::processEvents();
        // A closed dialog may linger until its deferred deletion.
        for (auto* dialog : window.findChildren<QWidget*>(QStringLiteral("recommendedUpdateDialog")))
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    }
    // The tests read the stored version right after this, so it returns only once the dialog's
    // coroutine has finished. A failed assertion leaves only this helper, not the calling test.
    void pressLater(QWidget* dialog) {
        auto* later = dialog->findChild<QAbstractButton*>(QStringLiteral("updateLaterButton"));
        ASSERT_NE(later, nullptr);
        QTest::mouseClick(later, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return task->isReady(); }, 5000));
        QApplication::processEvents();
    }
    static AppUpdateJudgement recommend(const char* version, std::optional<QString> url) {
        return {AppUpdatePolicy::recommended, QString::fromLatin1(version), std::move(url)};
    }

    // Members are destroyed from the last to the first: the task goes before the window that holds
    // its dialog, and the folder with the preferences goes last.
    QTemporaryDir dir;
    LocalizationScope scope;
    QWidget window;
    std::optional<QCoro::Task<void>> task;
};

TEST_F(UpdateDialogTest, ShownOncePerVersion) {
    QWidget* dialog = open(recommend("2.0.0", QStringLiteral("http://127.0.0.1:9/velmora.deb")));
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog->findChild<QAbstractButton*>(QStringLiteral("updateNowButton")), nullptr);
    pressLater(dialog);
    EXPECT_EQ(kit::prefs::PrefsStore::shared()->getString(QStringLiteral("appUpdateDismissedVersion")),
              QStringLiteral("2.0.0"));

    EXPECT_EQ(open(recommend("2.0.0", QStringLiteral("http://127.0.0.1:9/velmora.deb"))), nullptr)
        << "a postponed version is not recommended again";
    // A finished task shows that the call ended by itself instead of waiting on a dialog that was
    // not found.
    EXPECT_TRUE(task->isReady());

    dialog = open(recommend("2.1.0", std::nullopt));
    ASSERT_NE(dialog, nullptr) << "a newer version is";
    EXPECT_EQ(dialog->findChild<QAbstractButton*>(QStringLiteral("updateNowButton")), nullptr)
        << "no address: Later only";
    auto* message = dialog->findChild<QLabel*>(QStringLiteral("dialogMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(
        message->text().endsWith(QStringLiteral("\n\nCould not find the download link. Please try again later.")))
        << message->text().toStdString();
    test::loadAppLook();
    test::saveBothLooks(window, QStringLiteral("update_dialog"));
    pressLater(dialog);
    // The newer version replaces the stored one: 2.0.0 before, 2.1.0 now.
    EXPECT_EQ(kit::prefs::PrefsStore::shared()->getString(QStringLiteral("appUpdateDismissedVersion")),
              QStringLiteral("2.1.0"));
}

// Lines that grow after the dialog opened (theme fonts, a language) refit the panel instead of
// overlapping; the panel takes the dark theme's surface.
TEST_F(UpdateDialogTest, PanelFitsItsLinesAndFollowsTheTheme) {
    auto& themes = kit::theme::ThemeManager::instance();
    // Without a transition the colours do not pass through in-between values, which the pixel
    // comparison at the end relies on.
    themes.setTransitionMs(0);
    themes.setThemes(buildAppTheme(), buildDarkTheme());
    themes.setMode(kit::theme::ThemeMode::Dark);
    QWidget* dialog = open(recommend("3.0.0", QStringLiteral("http://127.0.0.1:9/velmora.deb")));
    ASSERT_NE(dialog, nullptr);
    auto* panel = dialog->findChild<QWidget*>(QStringLiteral("modalPanel"));
    auto* title = dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"));
    auto* message = dialog->findChild<QLabel*>(QStringLiteral("dialogMessage"));
    auto* later = dialog->findChild<QAbstractButton*>(QStringLiteral("updateLaterButton"));
    ASSERT_TRUE(panel && title && message && later);
    // Each pass appends to this saved sheet, so the rules do not pile up, and it is put back
    // before the colour is sampled.
    const QString sheet = qApp->styleSheet();
    // The empty rule checks the layout as it opened, the second one after the title has grown.
    for (const char* extra : {"", "QLabel#dialogTitle { font-size: 34px; }"}) {
        qApp->setStyleSheet(sheet + QString::fromLatin1(extra));
        QApplication::processEvents();
        EXPECT_LE(title->geometry().bottom(), message->geometry().top()) << extra;
        EXPECT_LE(message->geometry().bottom(), later->geometry().top()) << extra;
        EXPECT_LE(later->geometry().bottom(), panel->height()) << extra;
        // The height the wrapped text needs at the width it really got; a smaller label would cut
        // lines off.
        EXPECT_GE(message->height(), message->heightForWidth(message->width())) << extra << ": every line shows";
        EXPECT_GE(panel->x(), 16) << extra;
        // In the 430 wide window the panel has to stay between 16 and 414.
        EXPECT_LE(panel->geometry().right(), window.width() - 16) << extra;
    }
    qApp->setStyleSheet(sheet);
    QApplication::processEvents();
    const QColor fill = panel->grab().toImage().pixelColor(panel->width() / 2, 6);
    EXPECT_EQ(fill.rgba(), themes.current().colors.surfaceContainerHigh) << fill.name().toStdString();
    pressLater(dialog);
    // The theme manager is one shared instance, so the dark mode would carry over into later
    // tests.
    themes.setMode(kit::theme::ThemeMode::Light);
}

TEST_F(UpdateDialogTest, NothingWithoutAVersion) {
    EXPECT_EQ(open({AppUpdatePolicy::recommended, std::nullopt, QStringLiteral("http://127.0.0.1:9/x")}), nullptr);
    EXPECT_TRUE(task->isReady());
}

} // namespace
} // namespace vl
