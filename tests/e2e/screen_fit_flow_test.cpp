// What the member sees in the real window, drawn whole: the dashboard's tab chips at every width, the
// invite link on the members screen's first show, and the composer's controls while the paste notice shows.
#include "tests/e2e/app_flow_fixture.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/dm/chat_composer.h"
#include "app/screens/page/native_page_screen.h"
#include "app/screens/page/widgets/tab_design_view.h"
#include "kit/ui/snack_bar_host.h"
#include "tests/support/screen_shot.h"

#include <QPushButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>

namespace vl {
namespace {

using e2e::AppFlowTest;

class ScreenFitFlowTest : public AppFlowTest {
protected:
    void resizeTo(int width) {
        window_->window()->resize(width, 880);
        QTest::qWait(300);
    }
    // The widget's rectangle in the window's coordinates.
    QRect inWindow(const QWidget* widget) const { return {widget->mapTo(window_->window(), QPoint()), widget->size()}; }
};

TEST_F(ScreenFitFlowTest, TheDashboardsTabChipsReadAtEveryWidth) {
    signInThroughTheForm(QStringLiteral("member@velmora.test"), QStringLiteral("velmora-demo-1"));
    for (const int width : {430, 1300}) {
        SCOPED_TRACE(width);
        resizeTo(width);
        app()->router().go(QStringLiteral("/page/p-dashboard"));
        ASSERT_TRUE(reaches(QStringLiteral("/page/p-dashboard")));
        TabDesignView* tabs = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                auto* page = find<NativePageScreen>("nativePageScreen");
                return page && page->reloadCount() >= 1 && (tabs = page->findChild<TabDesignView*>()) != nullptr;
            },
            20000));
        for (QWidget* up = tabs->parentWidget(); up; up = up->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                QTest::qWait(500); // the widgets above settle their heights
                scroll->ensureWidgetVisible(tabs, 0, 200);
                break;
            }
        QTest::qWait(300);
        auto* strip = tabs->findChild<QScrollArea*>("tabDesignChips");
        ASSERT_TRUE(strip && strip->isVisible());
        for (int i = 0; tabs->chip(i); ++i) {
            QPushButton* chip = tabs->chip(i);
            SCOPED_TRACE(chip->text().toStdString());
            EXPECT_EQ(chip->height(), chip->sizeHint().height());
            EXPECT_GE(chip->width(), chip->sizeHint().width());
            // Above the bar, when the strip has one.
            EXPECT_LE(chip->mapTo(strip, QPoint(0, chip->height())).y(), strip->viewport()->height());
        }
        // The trend tab shows its chart.
        tabs->chip(1)->click();
        QTest::qWait(1500);
        test::saveShot(*window_->window(), QStringLiteral("e2e_dashboard_tabs_%1").arg(width));
    }
}

TEST_F(ScreenFitFlowTest, TheInviteLinkShowsWholeOnTheMembersScreensFirstShow) {
    signInThroughTheForm(QStringLiteral("owner@velmora.test"), QStringLiteral("velmora-demo-1"));
    for (const int width : {1300, 430}) {
        SCOPED_TRACE(width);
        resizeTo(width);
        app()->router().go(QStringLiteral("/me"));
        ASSERT_TRUE(reaches(QStringLiteral("/me")));
        app()->router().go(QStringLiteral("/me/settings/employee"));
        QLabel* url = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (url = find<QLabel>("inviteLinkUrl")) && url->isVisible(); }, 20000))
            << location().toStdString();
        QTest::qWait(500);
        const QString whole = url->toolTip();
        ASSERT_TRUE(whole.startsWith(QStringLiteral("http"))) << whole.toStdString();
        const int room = url->contentsRect().width();
        if (url->fontMetrics().horizontalAdvance(whole) <= room)
            EXPECT_EQ(url->text().toStdString(), whole.toStdString());
        else
            EXPECT_TRUE(url->text().endsWith(QChar(0x2026)) &&
                        url->fontMetrics().horizontalAdvance(url->text()) <= room)
                << url->text().toStdString();
        test::saveShot(*window_->window(), QStringLiteral("e2e_members_%1").arg(width));
    }
}

TEST_F(ScreenFitFlowTest, ThePasteNoticeLeavesTheComposersControlsInSight) {
    signInThroughTheForm(QStringLiteral("member@velmora.test"), QStringLiteral("velmora-demo-1"));
    kit::ui::SnackBarHost* host = app()->snackBars();
    const QString notice = currentLocalizations().chatPasteTooLong(QString::number(ComposerField::kMaxLength));
    for (const int width : {430, 1300}) {
        SCOPED_TRACE(width);
        resizeTo(width);
        app()->router().go(QStringLiteral("/dm/c-general"));
        QPlainTextEdit* field = nullptr;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (field = find<QPlainTextEdit>("chat_field")) && field->isVisible(); }, 20000));
        QTest::qWait(300);
        field->clear();
        QApplication::clipboard()->setText(QString(ComposerField::kMaxLength + 200, QLatin1Char('x')));
        field->setFocus();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->isShowing() && host->currentText() == notice; }, 5000));
        QTest::qWait(100);
        const QRect bar = inWindow(host);
        for (const char* name : {"chat_attach", "sticker_toggle", "chat_field", "chat_send"}) {
            QWidget* control = find(name);
            ASSERT_TRUE(control) << name;
            EXPECT_FALSE(bar.intersects(inWindow(control))) << name;
        }
        test::saveShot(*window_->window(), QStringLiteral("e2e_paste_notice_%1").arg(width));
        host->hideCurrent();
        field->clear();
    }
}

} // namespace
} // namespace vl
