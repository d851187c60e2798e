#include "kit/router/virtual_animation_driver.h"
#include "kit/ui/async_value_view.h"
#include "kit/ui/bottom_sheet.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/kit_texts.h"
#include "kit/ui/snack_bar_host.h"

#include "tests/support/screen_shot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <QAccessible>
#include <QDir>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace vl::kit::ui;

namespace {

void savePng(QWidget* widget, const QString& name) { vl::test::saveShot(*widget, name, QStringLiteral("kit_ui")); }

// Takes a sheet's grip and moves it by each offset in turn (pixels down from where it was taken), then lets go.
void dragHandle(BottomSheet* sheet, const std::vector<int>& offsets) {
    SheetDragHandle* handle = sheet->dragHandle();
    const QPoint start = handle->mapTo(sheet, handle->rect().center());
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->mapFrom(sheet, start));
    QPoint at = start;
    for (int dy : offsets) {
        at = start + QPoint(0, dy);
        QTest::mouseMove(handle, handle->mapFrom(sheet, at));
    }
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFrom(sheet, at));
}

class OverlayTest : public ::testing::Test {
public:
    void SetUp() override {
        window.resize(480, 640);
        auto* layout = new QVBoxLayout(&window);
        behind = new QLineEdit(&window);
        layout->addWidget(behind);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowActive(&window);
        behind->setFocus();
        vl::kit::ui::IconFont::instance().load(QStringLiteral(VL_ICON_ASSET_DIR));
    }
    ModalOverlay* openOverlay() const { return window.findChild<ModalOverlay*>(); }
    void clickOutside() {
        ModalOverlay* overlay = ModalOverlay::topmost();
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
    }

    QWidget window;
    QLineEdit* behind = nullptr;
};

struct DialogCase {
    const char* name;
    bool dismissible;
    bool destructive;
    std::function<void(OverlayTest*, ModalOverlay*)> act;
    std::optional<bool> expected; // none: still open
};

} // namespace

// A question that destroys opens on Cancel: the keys that press the opening focus keep everything, and only its own
// button, by click or by keys once Tab reached it, confirms. Any other question opens on its confirm button.
TEST_F(OverlayTest, ConfirmDialogAnswers) {
    const auto key = [](Qt::Key k) {
        return [k](auto*, ModalOverlay*) { QTest::keyClick(QApplication::focusWidget(), k); };
    };
    const auto tabThen = [](Qt::Key k) {
        return [k](auto*, ModalOverlay*) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), k);
        };
    };
    const DialogCase cases[] = {
        {"confirm button", true, true,
         [](auto*, ModalOverlay* o) { o->findChild<QPushButton*>("dialogConfirmButton")->click(); }, true},
        {"cancel button", true, true,
         [](auto*, ModalOverlay* o) { o->findChild<QPushButton*>("dialogCancelButton")->click(); }, false},
        {"Esc", true, true, key(Qt::Key_Escape), false},
        {"click outside", true, true, [](OverlayTest* t, ModalOverlay*) { t->clickOutside(); }, false},
        {"destructive: Return on the opening focus", true, true, key(Qt::Key_Return), false},
        {"destructive: Enter on the opening focus", true, true, key(Qt::Key_Enter), false},
        {"destructive: Space on the opening focus", true, true, key(Qt::Key_Space), false},
        {"destructive: Tab, then Space", true, true, tabThen(Qt::Key_Space), true},
        {"destructive: Tab, then Return", true, true, tabThen(Qt::Key_Return), true},
        {"other: Return presses the default", true, false, key(Qt::Key_Return), true},
        {"other: Tab, then Space cancels", true, false, tabThen(Qt::Key_Space), false},
        {"Esc on a dialog that cannot be dismissed", false, true, key(Qt::Key_Escape), std::nullopt},
        {"click outside one that cannot be dismissed", false, true,
         [](OverlayTest* t, ModalOverlay*) { t->clickOutside(); }, std::nullopt},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<bool> answer;
        auto task = [&]() -> QCoro::Task<void> {
            // A named options value: GCC 12 mishandles braced temporaries in co_await operands.
            ConfirmDialogOptions options{
                "Log Out", "Are you sure you want to log out?", "Log Out", "Cancel", c.destructive, c.dismissible};
            answer = co_await showConfirmDialog(behind, std::move(options));
        };
        auto running = task();
        ModalOverlay* overlay = ModalOverlay::topmost();
        ASSERT_NE(overlay, nullptr);
        // Focus moved into the dialog, away from the screen behind it, onto the answer that keeps everything.
        EXPECT_EQ(QApplication::focusWidget(),
                  overlay->findChild<QPushButton*>(c.destructive ? "dialogCancelButton" : "dialogConfirmButton"));
        if (c.dismissible && c.destructive) {
            savePng(&window, "confirm_dialog");
        }
        c.act(this, overlay);
        EXPECT_EQ(answer, c.expected);
        if (!c.expected) {
            overlay->finish(false);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(ModalOverlay::topmost(), nullptr);
    }
}

TEST_F(OverlayTest, KeysStayInsideTheDialog) {
    auto running = showConfirmDialog(behind, {{}, "Sign this device out?", "Sign out", "Cancel"});
    ModalOverlay* overlay = ModalOverlay::topmost();
    auto* confirm = overlay->findChild<QPushButton*>("dialogConfirmButton");
    auto* cancel = overlay->findChild<QPushButton*>("dialogCancelButton");
    EXPECT_EQ(QApplication::focusWidget(), confirm);
    QTest::keyClick(confirm, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), cancel);
    QTest::keyClick(cancel, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), confirm); // wraps, never reaches the screen behind
    // Typing aimed at the covered screen does not reach it.
    QTest::keyClick(behind, Qt::Key_A);
    EXPECT_TRUE(behind->text().isEmpty());
    overlay->finish(false);
}

// A control of the panel taken away while it has the focus (a button that goes busy, a step that goes away):
// the focus stays in the dialog, never on the screen behind, which a screen reader would announce instead.
TEST_F(OverlayTest, TheFocusOfAControlTakenAwayStaysInTheDialog) {
    struct Case {
        const char* name;
        std::function<void(QWidget*)> takeAway;
    };
    const Case cases[] = {
        {"disabled", [](QWidget* w) { w->setEnabled(false); }},
        {"hidden", [](QWidget* w) { w->hide(); }},
        {"its row hidden", [](QWidget* w) { w->parentWidget()->hide(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        behind->setFocus();
        auto* overlay = new ModalOverlay(behind);
        auto* layout = new QVBoxLayout(overlay->panel());
        auto* field = new QLineEdit(overlay->panel());
        layout->addWidget(field);
        auto* row = new QWidget(overlay->panel());
        auto* rowLayout = new QVBoxLayout(row);
        auto* next = new QPushButton("Next", row);
        rowLayout->addWidget(next);
        layout->addWidget(row);
        QList<QWidget*> focused;
        const auto watch =
            QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) { focused.append(now); });
        overlay->open();
        next->setFocus(Qt::MouseFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), next);
        focused.clear();
        c.takeAway(next);
        QObject::disconnect(watch);
        for (QWidget* w : focused)
            EXPECT_TRUE(w && (w == overlay->panel() || overlay->panel()->isAncestorOf(w)))
                << (w ? w->metaObject()->className() : "nothing");
        EXPECT_EQ(QApplication::focusWidget(), overlay->panel()) << "the dialog itself, until it says where";
        // Tab goes on inside the panel.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), field);
        overlay->finish();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(QApplication::focusWidget(), behind);
    }
}

// A view that stacks on top (a web page) is covered by a still picture while the overlay is open. When it
// holds the focus, the focus goes straight into the overlay and back: hiding the view must not first hand
// it to the next control of the window, which a screen reader would announce.
TEST_F(OverlayTest, AFocusedViewThatStacksOnTopHandsTheFocusStraightToTheOverlayAndBack) {
    auto* page = new QPushButton("Page", &window);
    page->setAttribute(Qt::WA_AlwaysStackOnTop);
    window.layout()->addWidget(page);
    auto* next = new QPushButton("Next", &window);
    window.layout()->addWidget(next);
    page->show();
    next->show();
    page->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), page);
    QList<QWidget*> focused;
    const auto watch =
        QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) { focused.append(now); });
    auto running = showConfirmDialog(page, {{}, "Leave the page?", "Leave", "Cancel"});
    ModalOverlay* overlay = ModalOverlay::topmost();
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(page->isVisible()); // covered by its picture
    ASSERT_FALSE(focused.isEmpty());
    for (QWidget* w : focused)
        EXPECT_TRUE(w && overlay->isAncestorOf(w)) << (w ? w->objectName().toStdString() : "nothing");
    focused.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QObject::disconnect(watch);
    EXPECT_EQ(focused, QList<QWidget*>{page});
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), page);
}

TEST_F(OverlayTest, ClosingGivesTheFocusBackToTheControlThatHadIt) {
    // Not the window's first control: a member who opened a sheet from a list goes on from that list. Also
    // while another program's window is active: the window keeps that control for when it is active again.
    auto* later = new QPushButton("React", &window);
    window.layout()->addWidget(later);
    later->show();
    for (const bool elsewhere : {false, true}) {
        for (const bool dismissed : {false, true}) {
            SCOPED_TRACE(std::string(dismissed ? "dismissed" : "finished") + (elsewhere ? ", window inactive" : ""));
            QApplication::setActiveWindow(&window);
            later->setFocus();
            ASSERT_EQ(QApplication::focusWidget(), later);
            if (elsewhere)
                QApplication::setActiveWindow(nullptr);
            auto* sheet = new BottomSheet(later, new QPushButton("Pick"));
            auto running = sheet->execFor<QString>();
            ASSERT_NE(window.focusWidget(), later);
            if (dismissed)
                QTest::keyClick(window.focusWidget(), Qt::Key_Escape);
            else
                sheet->finish(QString("picked"));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_EQ(window.focusWidget(), later);
            QApplication::setActiveWindow(&window);
            EXPECT_EQ(QApplication::focusWidget(), later);
        }
    }
}

TEST_F(OverlayTest, BusySheetRefusesToCloseAndReturnsAValue) {
    auto* sheet = new BottomSheet(behind, new QLabel("Choose a page"));
    sheet->setHeightFraction(0.85);
    sheet->setMinimumSheetHeight(240);
    std::optional<QString> result;
    bool done = false;
    auto task = [&]() -> QCoro::Task<void> {
        result = co_await sheet->execFor<QString>();
        done = true;
    };
    auto running = task();
    EXPECT_EQ(sheet->panel()->height(), int(640 * 0.85));
    EXPECT_EQ(sheet->panel()->geometry().bottom(), window.rect().bottom());
    savePng(&window, "bottom_sheet");

    sheet->setBusy(true);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    clickOutside();
    EXPECT_FALSE(sheet->requestDismiss());
    EXPECT_FALSE(done);

    sheet->setBusy(false);
    sheet->finish(QString("row added"));
    EXPECT_TRUE(done);
    EXPECT_EQ(result, QString("row added"));
}

TEST_F(OverlayTest, SheetHeightFollowsContentUpToTheFraction) {
    auto* tall = new QWidget;
    tall->setMinimumHeight(2000);
    auto* sheet = new BottomSheet(behind, tall);
    sheet->setMaxHeightFraction(0.5);
    sheet->open();
    EXPECT_EQ(sheet->panel()->height(), 320);
    window.resize(480, 800); // follows the window
    EXPECT_EQ(sheet->panel()->height(), 400);
    EXPECT_TRUE(sheet->requestDismiss());
}

TEST_F(OverlayTest, AResizableSheetDragsBetweenItsSizesAndClosesAtTheMinimum) {
    // The window is 640 high: 0.25, 0.85 and 0.95 of it are 160, 544 and 608.
    struct Case {
        const char* name;
        std::vector<int> moves;
        bool busy;
        std::optional<int> height; // none: closed
    };
    const Case cases[] = {
        {"up stops at the largest size", {-50, -200}, false, 608},
        {"down stays where it is let go", {100, 200}, false, 344},
        {"to the smallest size closes", {384}, false, std::nullopt},
        {"past the smallest size closes", {500}, false, std::nullopt},
        {"past the smallest and back up stays", {500, 100}, false, 444},
        {"a busy sheet stays at the smallest size", {500}, true, 160},
        {"a press without a move changes nothing", {}, false, 544},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* sheet = new BottomSheet(behind, new QLabel("Details"));
        sheet->setDragSizes({0.25, 0.85, 0.95});
        bool closed = false;
        auto task = [&]() -> QCoro::Task<void> {
            co_await sheet->exec();
            closed = true;
        };
        auto running = task();
        ASSERT_EQ(sheet->panel()->height(), 544);
        sheet->setBusy(c.busy);
        dragHandle(sheet, c.moves);
        EXPECT_EQ(closed, !c.height);
        if (c.height) {
            EXPECT_EQ(sheet->panel()->height(), *c.height);
            EXPECT_EQ(sheet->panel()->geometry().bottom(), window.rect().bottom());
            sheet->setBusy(false);
            sheet->finish();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(ModalOverlay::topmost(), nullptr);
    }
}

TEST_F(OverlayTest, ASheetOfOneSizeClosesWhenPulledHalfwayDown) {
    struct Case {
        const char* name;
        int pull;
        bool dismissible;
        bool closes;
    };
    const Case cases[] = {
        {"a short pull springs back", 100, true, false},
        {"past half its height closes", 200, true, true},
        {"one that cannot be dismissed springs back", 300, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* sheet = new BottomSheet(behind, new QLabel("Move to which lane?"));
        sheet->setHeightFraction(0.5);
        sheet->setDismissible(c.dismissible);
        sheet->open();
        const QRect resting = sheet->panel()->geometry();
        ASSERT_EQ(resting.height(), 320);
        // The sheet follows the grip down while it is held, and never up.
        SheetDragHandle* handle = sheet->dragHandle();
        const QPoint start = handle->mapTo(sheet, handle->rect().center());
        QTest::mousePress(handle, Qt::LeftButton, {}, handle->mapFrom(sheet, start));
        QTest::mouseMove(handle, handle->mapFrom(sheet, start - QPoint(0, 50)));
        EXPECT_EQ(sheet->panel()->geometry(), resting);
        QTest::mouseMove(handle, handle->mapFrom(sheet, start + QPoint(0, c.pull)));
        EXPECT_EQ(sheet->panel()->geometry(), resting.translated(0, c.pull));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFrom(sheet, start + QPoint(0, c.pull)));
        EXPECT_EQ(sheet->isFinished(), c.closes);
        if (!c.closes) {
            EXPECT_EQ(sheet->panel()->geometry(), resting);
            sheet->finish();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Its grip is announced as a grip and takes no keyboard focus: Esc closes it, as before.
    auto* sheet = new BottomSheet(behind, new QLabel("Add a photo"));
    sheet->open();
    QAccessibleInterface* grip = QAccessible::queryAccessibleInterface(sheet->dragHandle());
    EXPECT_EQ(grip->role(), QAccessible::Grip);
    EXPECT_FALSE(grip->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(grip->valueInterface(), nullptr);
    EXPECT_EQ(sheet->dragHandle()->focusPolicy(), Qt::NoFocus);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(sheet->isFinished());
}

TEST_F(OverlayTest, AResizableSheetsGripWorksFromTheKeyboard) {
    auto* field = new QLineEdit;
    auto* sheet = new BottomSheet(behind, field);
    sheet->setDragSizes({0.25, 0.85, 0.95});
    sheet->open();
    SheetDragHandle* handle = sheet->dragHandle();
    // Tab reaches the grip, which then shows the focus ring.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), handle);
    EXPECT_TRUE(handle->isFocusRingVisible());
    savePng(&window, "bottom_sheet_grip_focused");

    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(handle);
    EXPECT_EQ(slider->role(), QAccessible::Slider);
    EXPECT_EQ(slider->text(QAccessible::Name), "Sheet height");
    ASSERT_NE(slider->valueInterface(), nullptr);
    EXPECT_EQ(slider->valueInterface()->minimumValue().toInt(), 25);
    EXPECT_EQ(slider->valueInterface()->maximumValue().toInt(), 95);

    struct Step {
        Qt::Key key;
        int height;
    };
    const Step steps[] = {
        {Qt::Key_Down, 480}, {Qt::Key_Up, 544},   {Qt::Key_Up, 608}, {Qt::Key_Up, 608}, // stops at the largest
        {Qt::Key_Home, 160}, {Qt::Key_Down, 160},                                       // and at the smallest, open
        {Qt::Key_End, 608},  {Qt::Key_Home, 160},                                       // as on every slider
    };
    for (const Step& step : steps) {
        QTest::keyClick(handle, step.key);
        EXPECT_EQ(sheet->panel()->height(), step.height) << QKeySequence(step.key).toString().toStdString();
        EXPECT_EQ(slider->valueInterface()->currentValue().toInt(), std::lround(step.height * 100.0 / 640));
    }
    EXPECT_FALSE(sheet->isFinished());
    // An assistive tool sets the value itself.
    slider->valueInterface()->setCurrentValue(50);
    EXPECT_EQ(sheet->panel()->height(), 320);

    QTest::keyClick(handle, Qt::Key_Escape);
    EXPECT_TRUE(sheet->isFinished());
}

// The kit's controls read their names and texts from what the application hands over, and read them again
// at a language switch: the grip of either kind of sheet, the snack bar's close and a retry button.
TEST_F(OverlayTest, KitControlsNameThemselvesInTheApplicationsLanguage) {
    QString language = QStringLiteral("ko");
    setKitTexts([&] {
        return language == QLatin1String("ko")
                   ? KitTexts{QStringLiteral("시트 손잡이"), QStringLiteral("시트 높이"), QStringLiteral("닫기"),
                              QStringLiteral("다시 시도")}
                   : KitTexts{QStringLiteral("シートのつまみ"), QStringLiteral("シートの高さ"),
                              QStringLiteral("閉じる"), QStringLiteral("再試行")};
    });
    auto* fixed = new BottomSheet(behind, new QLabel("Fixed"));
    auto* resizable = new BottomSheet(behind, new QLabel("Resizable"));
    resizable->setDragSizes({0.25, 0.85, 0.95});
    auto* snacks = new SnackBarHost(&window);
    AsyncValueView view(nullptr, &window);
    const auto names = [&] {
        return QStringList{fixed->dragHandle()->accessibleName(), resizable->dragHandle()->accessibleName(),
                           snacks->findChild<QPushButton*>(QStringLiteral("snackBarClose"))->accessibleName(),
                           view.findChild<QPushButton*>(QStringLiteral("asyncRetryButton"))->text()};
    };
    EXPECT_EQ(names(), (QStringList{"시트 손잡이", "시트 높이", "닫기", "다시 시도"}));
    language = QStringLiteral("ja");
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&window, &change);
    EXPECT_EQ(names(), (QStringList{"シートのつまみ", "シートの高さ", "閉じる", "再試行"}));
    setKitTexts({});
    delete fixed;
    delete resizable;
}

TEST_F(OverlayTest, SnackBarsTimeOutOrStayAndPreferTheLocalHost) {
    vl::kit::router::VirtualAnimationDriver clock;
    auto* host = new SnackBarHost(&window);
    bool acted = false;
    ASSERT_TRUE(showSnackBar(behind, {"Could not sign the device out", 4000, "Retry", [&] { acted = true; }}));
    EXPECT_EQ(host->currentText(), "Could not sign the device out");
    savePng(&window, "snack_bar");
    clock.advanceBy(3900);
    EXPECT_TRUE(host->isShowing());
    clock.advanceBy(200);
    EXPECT_FALSE(host->isShowing());

    showSnackBar(behind, {"Saved", 4000, "Undo", [&] { acted = true; }});
    host->findChild<QPushButton*>("snackBarAction")->click();
    EXPECT_TRUE(acted);
    EXPECT_FALSE(host->isShowing());

    SnackBarOptions sticky{"Offline"};
    sticky.persistent = true;
    showSnackBar(behind, sticky);
    clock.advanceBy(60000);
    EXPECT_TRUE(host->isShowing());
    host->findChild<QPushButton*>("snackBarClose")->click();
    EXPECT_FALSE(host->isShowing());

    // An error is marked for the theme's error look, and the next message goes back to the plain one.
    auto* bar = host->findChild<QFrame*>("snackBar");
    ASSERT_TRUE(bar);
    SnackBarOptions error{"Could not save"};
    error.tone = SnackBarTone::Error;
    showSnackBar(behind, error);
    EXPECT_EQ(bar->property("tone").toString(), "error");
    showSnackBar(behind, {"Saved"});
    EXPECT_EQ(bar->property("tone").toString(), "");
    host->hideCurrent();

    // A full-screen viewer with its own host gets the messages started inside it.
    auto* viewer = new QWidget(&window);
    viewer->setGeometry(window.rect());
    viewer->show();
    auto* viewerHost = new SnackBarHost(viewer);
    auto* download = new QPushButton(viewer);
    showSnackBar(download, {"Cannot open the file."});
    EXPECT_EQ(viewerHost->currentText(), "Cannot open the file.");
    EXPECT_FALSE(host->isShowing());

    // Nothing is shown from a screen that is gone.
    QPointer<QWidget> screen = new QWidget(&window);
    delete screen.data();
    EXPECT_FALSE(showSnackBar(screen, {"late"}));
    EXPECT_FALSE(host->isShowing());
}
