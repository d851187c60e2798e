// Messages in the real window: the engine puts the root inside a window of its own, so a screen that reports
// through its window (or hands the report to a widget outside the root) must still reach the root's host.
#include "tests/e2e/app_flow_fixture.h"
#include "app/api/messenger_api.h"
#include "app/chat/messenger_realtime.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/dm/chat_composer.h"
#include "kit/ui/modal_overlay.h"
#include "kit/ui/snack_bar_host.h"
#include "tests/support/await.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>

namespace vl {
namespace {

using e2e::AppFlowTest;

class SnackBarFlowTest : public AppFlowTest {
protected:
    kit::ui::SnackBarHost* host() const { return app()->snackBars(); }
    bool shows(const QString& text, int ms = 20000) const {
        return QTest::qWaitFor([&] { return host()->isShowing() && host()->currentText() == text; }, ms);
    }
};

TEST_F(SnackBarFlowTest, ARoomsMessagesReachTheWindowsHost) {
    signInThroughTheForm(QStringLiteral("member@velmora.test"), QStringLiteral("velmora-demo-1"));
    QWidget* window = window_->window();
    ASSERT_NE(window, app()) << "the root sits inside the engine's own window";
    EXPECT_EQ(kit::ui::SnackBarHost::of(window), host());

    // A group the member runs, so the member may delete it.
    app()->router().go(QStringLiteral("/dm/c-sales"));
    QPlainTextEdit* field = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (field = find<QPlainTextEdit>("chat_field")) && field->isVisible(); }, 20000));
    const AppLocalizations& l = currentLocalizations();

    // A paste past the limit keeps the first part and says so.
    QApplication::clipboard()->setText(QString(ComposerField::kMaxLength + 200, QLatin1Char('x')));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->toPlainText().size(), ComposerField::kMaxLength);
    EXPECT_TRUE(shows(l.chatPasteTooLong(QString::number(ComposerField::kMaxLength))));
    host()->hideCurrent();

    // A message from a layer laid over the window (a sheet without a host of its own) shows on top of it.
    auto* sheet = new kit::ui::ModalOverlay(field);
    auto* inSheet = new QLabel(QStringLiteral("Sheet"), sheet->panel());
    sheet->open();
    QApplication::processEvents();
    kit::ui::SnackBarOptions fromSheet;
    fromSheet.text = QStringLiteral("Saved from the sheet");
    EXPECT_TRUE(kit::ui::showSnackBar(QPointer<QWidget>(inSheet), fromSheet));
    ASSERT_TRUE(shows(fromSheet.text));
    const QPoint middle = host()->mapTo(window, host()->rect().center());
    QWidget* top = window->childAt(middle);
    EXPECT_TRUE(top && (top == host() || host()->isAncestorOf(top))) << "the message lies under the sheet";
    sheet->finish();
    host()->hideCurrent();

    // Deleted from another device: the room closes and says why.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto realtime = container().read(messengerRealtimeProvider);
            return realtime && realtime->isConnected();
        },
        20000));
    const auto api = container().read(messengerApiProvider);
    auto deleting = api->deleteChannel(QStringLiteral("c-sales"));
    test::await(std::move(deleting));
    EXPECT_TRUE(shows(l.chatDeleted()));
    EXPECT_TRUE(reaches(QStringLiteral("/dm")));
}

} // namespace
} // namespace vl
