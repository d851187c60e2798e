// Web views in the whole client, on the real display: what the member sees over and around them.
#include "tests/e2e/app_flow_fixture.h"
#include "app/auth/auth_controller.h"
#include "app/screens/page/native_page_screen.h"
#include "app/screens/page/web/page_web_view_screen.h"
#include "app/screens/page/web/torvel_html_view.h"
#include "app/storage/token_storage.h"
#include "kit/async/detached.h"
#include "kit/ui/bottom_sheet.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/snack_bar_host.h"
#include "tests/support/await.h"
#include "tests/support/screen_reader.h"
#include "velmora/plugins/webview.h"
#include "velmora/services/webview.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <string>

namespace vl {
namespace {

using e2e::AppFlowTest;

class WebViewFlowTest : public AppFlowTest {
protected:
    void registerPlugins(VlEngineRef engine) override {
        AppFlowTest::registerPlugins(engine);
        VlWebviewPluginRegister(VlEngineGetRegistrarForPlugin(engine, "WebviewPlugin"));
    }
    void resizeTo(int width) {
        window_->window()->resize(width, 880);
        QTest::qWait(400);
    }
    // The window as the display composes it, the web views composed over the widget tree included.
    QImage composed() const {
        QApplication::processEvents();
        QTest::qWait(300);
        QWidget* top = window_->window();
        top->raise();
        QTest::qWait(100);
        return top->screen()->grabWindow(top->winId()).toImage();
    }
};

// As when a screen reader listens: the accessibility bus is up (the program's environment keeps the client's
// bridge on whenever it is), so every focus change asks for accessible interfaces.
bool listenLikeAScreenReader() {
    if (QAccessible::isActive())
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    bus.interface()->startService(QStringLiteral("org.a11y.Bus"));
    return QTest::qWaitFor([] { return QAccessible::isActive(); }, 15000);
}

// Pixels of `shown` that differ plainly from `expected` inside `area`.
int differing(const QImage& shown, const QImage& expected, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor a = shown.pixelColor(x, y);
            const QColor b = expected.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 60)
                ++count;
        }
    return count;
}

// The HTML widget's page is see-through, so the display composes it over the window's other widgets: its
// dialog sheet and its confirmation must still cover it, and their backdrop dim it, as the widget tree
// draws them.
TEST_F(WebViewFlowTest, TheHtmlWidgetsSheetAndDialogCoverItsPageAtEveryWidth) {
    signInThroughTheForm(QStringLiteral("member@velmora.test"), QStringLiteral("velmora-demo-1"));
    app()->router().go(QStringLiteral("/page/p-home"));
    ASSERT_TRUE(reaches(QStringLiteral("/page/p-home")));
    TorvelHtmlView* view = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (view = find<TorvelHtmlView>("torvelHtmlView")) && view->frame(); }, 30000));
    QWidget* top = window_->window();
    const auto webArea = [&] { return QRect(view->mapTo(top, QPoint(0, 0)), view->size()) & top->rect(); };
    // The document has drawn its text.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage plain = composed();
            const QRect area = webArea();
            int dark = 0;
            for (int y = area.top(); y < area.bottom(); y += 2)
                for (int x = area.left(); x < area.right(); x += 2)
                    dark += qGray(plain.pixel(x, y)) < 100;
            return dark > 50;
        },
        20000));
    const struct {
        const char* what;
        std::function<kit::ui::ModalOverlay*()> open;
    } overlays[] = {
        {"the dialog sheet",
         [&]() -> kit::ui::ModalOverlay* {
             // As the widget opens a declared dialog.
             auto* sheet = new kit::ui::BottomSheet(view->window(), new QLabel(QStringLiteral("Dialog")));
             sheet->setDragSizes({0.25, 0.85, 0.95});
             sheet->open();
             return sheet;
         }},
        {"the confirmation",
         [&]() -> kit::ui::ModalOverlay* {
             // As the widget asks the member to confirm.
             kit::ui::ConfirmDialogOptions options;
             options.message = QStringLiteral("Remove the lead?");
             options.cancelLabel = QStringLiteral("Cancel");
             options.confirmLabel = QStringLiteral("Remove");
             kit::startDetached("test", kit::ui::showConfirmDialog(view, options));
             kit::ui::ModalOverlay* shown = nullptr;
             (void)QTest::qWaitFor([&] { return (shown = kit::ui::ModalOverlay::topmost()) != nullptr; }, 5000);
             return shown;
         }},
    };
    for (const int width : {430, 1300}) {
        resizeTo(width);
        for (const auto& overlay : overlays) {
            SCOPED_TRACE(std::string(overlay.what) + " at " + std::to_string(width));
            kit::ui::ModalOverlay* shown = overlay.open();
            ASSERT_NE(shown, nullptr);
            QTest::qWait(500);
            const QImage screen = composed();
            const QImage tree = top->grab().toImage().convertToFormat(screen.format());
            ASSERT_EQ(screen.size(), tree.size());
            EXPECT_LE(differing(screen, tree, webArea()), 20);
            shown->requestDismiss();
            QTest::qWait(300);
        }
    }
}

// A member with a screen reader listening reaches the HTML widget's own buttons with the keyboard and presses
// them: the sheet and the confirmation cover the page (it neither shows through nor paints over them), the
// toast shows, and closing gives the page back, live, with the focus on the button pressed.
TEST_F(WebViewFlowTest, TheHtmlWidgetsOwnButtonsWorkFromTheKeyboardWithAScreenReaderListening) {
    ASSERT_TRUE(listenLikeAScreenReader()) << "the accessibility bus did not start";
    signInThroughTheForm(QStringLiteral("member@velmora.test"), QStringLiteral("velmora-demo-1"));
    QWidget* top = window_->window();
    top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    // Company home opened from the page tree, whose rows a tool reads too.
    app()->router().go(QStringLiteral("/page"));
    ASSERT_TRUE(reaches(QStringLiteral("/page")));
    QWidget* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* w : top->findChildren<QWidget*>(QStringLiteral("pageRow")))
                if (w->isVisible() && w->property("pageId").toString() == QLatin1String("p-home"))
                    row = w;
            return row != nullptr;
        },
        20000));
    row->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row, Qt::Key_Return);
    ASSERT_TRUE(reaches(QStringLiteral("/page/p-home")));
    TorvelHtmlView* view = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (view = find<TorvelHtmlView>("torvelHtmlView")) && view->frame(); }, 30000));
    services::WebView* frame = view->frame();
    QWidget* web = frame->widget();
    const auto script = [&](const char* source) {
        return test::await(frame->evaluateScript(QString::fromLatin1(source)), 10000);
    };
    const QStringList order = {QStringLiteral("news-leads"), QStringLiteral("news-attend"),
                               QStringLiteral("news-details")};
    ASSERT_TRUE(QTest::qWaitFor([&] { return script("!!document.getElementById('news-details')").toBool(); }, 20000));
    const auto activeId = [&] { return script("document.activeElement ? document.activeElement.id : ''").toString(); };
    const auto focusInWeb = [&] {
        QWidget* focused = QApplication::focusWidget();
        return focused && (focused == web || web->isAncestorOf(focused));
    };
    const auto webArea = [&] { return QRect(view->mapTo(top, QPoint(0, 0)), view->size()) & top->rect(); };
    const struct {
        QString button;
        const char* what;
        bool overlay;
    } presses[] = {
        {order[0], "the dialog sheet", true},
        {order[1], "the confirmation", true},
        {order[2], "the toast", false},
    };
    for (const int width : {430, 1300}) {
        resizeTo(width);
        // Each width starts outside the page.
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        for (const auto& press : presses) {
            SCOPED_TRACE(std::string(press.what) + " at " + std::to_string(width));
            // Into the page, then Tab to the button, as the keyboard gets there.
            if (!focusInWeb())
                web->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(QTest::qWaitFor(focusInWeb, 5000));
            for (int step = 0; step < 8 && activeId() != press.button; ++step) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                (void)QTest::qWaitFor([&] { return activeId() == press.button; }, 2000);
                // Past the page's last control the keyboard goes on to the window's; back in at the first.
                if (!focusInWeb()) {
                    web->setFocus(Qt::TabFocusReason);
                    ASSERT_TRUE(QTest::qWaitFor(focusInWeb, 5000));
                }
            }
            ASSERT_EQ(activeId(), press.button);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            if (press.overlay) {
                kit::ui::ModalOverlay* shown = nullptr;
                ASSERT_TRUE(
                    QTest::qWaitFor([&] { return (shown = kit::ui::ModalOverlay::topmost()) != nullptr; }, 10000));
                // The sheet's table loads and settles first; a pixel counts where the display shows neither
                // of the tree's pictures around it (a blinking caret may change in between).
                (void)QTest::qWaitFor(
                    [&] {
                        const QImage a = top->grab().toImage();
                        QTest::qWait(300);
                        return differing(a, top->grab().toImage(), webArea()) == 0;
                    },
                    8000);
                const QImage before = top->grab().toImage();
                const QImage screen = composed();
                const QImage after = top->grab().toImage();
                ASSERT_EQ(screen.size(), before.size());
                EXPECT_LE(std::min(differing(screen, before.convertToFormat(screen.format()), webArea()),
                                   differing(screen, after.convertToFormat(screen.format()), webArea())),
                          20);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                ASSERT_TRUE(QTest::qWaitFor([&] { return kit::ui::ModalOverlay::topmost() == nullptr; }, 5000));
            } else {
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] {
                        return app()->snackBars()->isShowing() &&
                               app()->snackBars()->currentText().contains(QStringLiteral("kick-off starts"));
                    },
                    5000));
                // Where the bar meets the page, the display shows the bar.
                QTest::qWait(500);
                auto* bar = top->findChild<QWidget*>(QStringLiteral("snackBar"));
                ASSERT_NE(bar, nullptr);
                const QImage screen = composed();
                const QImage tree = top->grab().toImage().convertToFormat(screen.format());
                EXPECT_LE(differing(screen, tree, QRect(bar->mapTo(top, QPoint(0, 0)), bar->size()) & webArea()), 20);
            }
            // The page is back: shown, live, and the focus on the button pressed.
            EXPECT_TRUE(QTest::qWaitFor(focusInWeb, 5000)) << "the focus did not come back to the page";
            EXPECT_EQ(script("document.visibilityState").toString(), QStringLiteral("visible"));
            EXPECT_EQ(activeId(), press.button);
            for (QWidget* still : top->findChildren<QWidget*>(QStringLiteral("modalOverlayStill")))
                EXPECT_FALSE(still->isVisible()) << "a still picture stays over the page";
            if (!press.overlay)
                app()->snackBars()->hideCurrent();
        }
    }
}

// A member entering the HTML widget's page with Tab gets the page's keyboard focus as a click would give it:
// the page's own button it lands on is focused in a focused document and shows its focus mark at once.
TEST_F(WebViewFlowTest, TabIntoTheHtmlWidgetsPageShowsTheFocusMarkWithoutAClick) {
    signInThroughTheForm(QStringLiteral("member@velmora.test"), QStringLiteral("velmora-demo-1"));
    QWidget* top = window_->window();
    top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    app()->router().go(QStringLiteral("/page/p-home"));
    ASSERT_TRUE(reaches(QStringLiteral("/page/p-home")));
    TorvelHtmlView* view = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (view = find<TorvelHtmlView>("torvelHtmlView")) && view->frame(); }, 30000));
    services::WebView* frame = view->frame();
    QWidget* web = frame->widget();
    const auto script = [&](const char* source) {
        return test::await(frame->evaluateScript(QString::fromLatin1(source)), 10000);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return script("!!document.getElementById('news-details')").toBool(); }, 20000));
    const auto focusInWeb = [&] {
        QWidget* focused = QApplication::focusWidget();
        return focused && (focused == web || web->isAncestorOf(focused));
    };
    // What the page says of its focus: focused, on a button, marked.
    const auto marked = [&] {
        return script(
                   "document.hasFocus() && document.activeElement && document.activeElement.tagName == 'BUTTON' &&"
                   " document.activeElement.matches(':focus-visible')")
            .toBool();
    };
    for (const int width : {430, 1300}) {
        SCOPED_TRACE(width);
        resizeTo(width);
        auto* back = find("pageBackButton");
        ASSERT_NE(back, nullptr);
        back->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == back; }, 5000));
        // Tab from Back into the page, as the keyboard goes.
        for (int step = 0; step < 40 && !focusInWeb(); ++step)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(focusInWeb()) << "Tab never reached the page";
        EXPECT_TRUE(QTest::qWaitFor(marked, 5000))
            << "on entry: "
            << script("document.hasFocus() + ' ' + (document.activeElement && document.activeElement.id)")
                   .toString()
                   .toStdString();
        // On through the page's own buttons: each one marked.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(QTest::qWaitFor(marked, 5000)) << "after Tab in the page";
        // Out of the page and back in backwards.
        back->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == back; }, 5000));
        EXPECT_FALSE(script("document.hasFocus()").toBool()) << "the page kept the focus after it left";
        web->setFocus(Qt::BacktabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor(focusInWeb, 5000));
        EXPECT_TRUE(QTest::qWaitFor(marked, 5000)) << "on entry backwards";
    }
}

// While a page with a web view is open, shown or kept under another tab, a screen reader reads one focused
// element of the client's: the one that holds the keyboard focus. The web engine adds its own document (or
// the page's last focused control) as focused whatever holds the keyboard: its accessible state says
// focused for the node the engine's tree holds as its focus, which is the document when nothing in the page
// has the focus, and it never asks whether its view has the keyboard. That element is the engine's own (no
// widget behind it), and the view and its render widget do not hold the keyboard focus.
TEST_F(WebViewFlowTest, AReaderMeetsOneFocusedElementOfTheClientsBesideAWebView) {
    ASSERT_TRUE(test::ScreenReader::listen()) << "the accessibility bridge did not turn on";
    signInThroughTheForm(QStringLiteral("member@velmora.test"), QStringLiteral("velmora-demo-1"));
    QWidget* top = window_->window();
    top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    app()->router().go(QStringLiteral("/page/p-home"));
    ASSERT_TRUE(reaches(QStringLiteral("/page/p-home")));
    TorvelHtmlView* view = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (view = find<TorvelHtmlView>("torvelHtmlView")) && view->frame(); }, kHangMs));
    services::WebView* frame = view->frame();
    QWidget* web = frame->widget();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return test::await(frame->evaluateScript(QStringLiteral("!!document.getElementById('news-details')")),
                               kHangMs)
                .toBool();
        },
        kHangMs));
    test::ScreenReader reader;
    reader.start();
    // The engine's document as the engine's own interface reports it.
    const auto engineDocument = [&]() -> QAccessibleInterface* {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(web);
        return face && face->childCount() > 0 ? face->child(0) : nullptr;
    };
    const auto check = [&](const char* where) {
        SCOPED_TRACE(where);
        QStringList ours;
        int engines = 0;
        const QList<test::ReadElement> walk = reader.freshWalk();
        ASSERT_FALSE(walk.isEmpty()) << reader.failure().toStdString();
        for (const test::ReadElement& e : walk)
            if (test::ScreenReader::has(e, test::ScreenReader::kFocused)) {
                if (e.role == test::ScreenReader::kDocumentWeb)
                    ++engines;
                else
                    ours << e.name;
            }
        EXPECT_EQ(ours.size(), 1) << ours.join(QStringLiteral(" | ")).toStdString();
        QWidget* focused = QApplication::focusWidget();
        EXPECT_FALSE(focused && (focused == web || web->isAncestorOf(focused)));
        if (engines > 0) {
            QAccessibleInterface* document = engineDocument();
            ASSERT_NE(document, nullptr);
            EXPECT_TRUE(!document->object() || !document->object()->isWidgetType());
            EXPECT_TRUE(document->state().focused);
        }
    };
    auto* back = find("pageBackButton");
    ASSERT_NE(back, nullptr);
    back->setFocus(Qt::TabFocusReason);
    check("on Back");
    app()->router().go(QStringLiteral("/home"));
    ASSERT_TRUE(reaches(QStringLiteral("/home")));
    QTest::qWait(800);
    check("with the page under another tab");
    reader.stop();
}

// The first web view of a window has the window's native window made anew; the member's focus stays where
// the page put it, and the keyboard goes on through the page's controls.
TEST_F(WebViewFlowTest, TheFirstPageWithAWebViewKeepsTheFocusOnBack) {
    signInThroughTheForm(QStringLiteral("member@velmora.test"), QStringLiteral("velmora-demo-1"));
    QWidget* top = window_->window();
    for (const int width : {430, 1300}) {
        SCOPED_TRACE(width);
        resizeTo(width);
        app()->router().go(QStringLiteral("/page"));
        ASSERT_TRUE(reaches(QStringLiteral("/page")));
        QWidget* row = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (QWidget* w : top->findChildren<QWidget*>(QStringLiteral("pageRow")))
                    if (w->isVisible() && w->property("pageId").toString() == QLatin1String("p-home"))
                        row = w;
                return row != nullptr;
            },
            20000));
        top->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(top));
        row->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row, Qt::Key_Return);
        ASSERT_TRUE(reaches(QStringLiteral("/page/p-home")));
        TorvelHtmlView* view = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (auto* shown : top->findChildren<TorvelHtmlView*>())
                    if (shown->isVisible() && shown->frame())
                        view = shown;
                return view != nullptr;
            },
            30000));
        QTest::qWait(1500); // the document loads and draws
        QWidget* back = QApplication::focusWidget();
        ASSERT_NE(back, nullptr) << "nothing has the focus";
        EXPECT_EQ(back->objectName(), QStringLiteral("pageBackButton"));
        EXPECT_TRUE(back->isVisible());
        QTest::keyClick(back, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        ASSERT_NE(next, nullptr) << "Tab left nothing focused";
        EXPECT_NE(next, back);
        EXPECT_TRUE(next->isVisible() && next->window() == top);
        QTest::keyClick(next, Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), back);
        auto* ring = back->findChild<kit::ui::FocusRing*>();
        EXPECT_TRUE(!ring || ring->isVisible()) << "no ring on Back";
        // Back to the tree for the other width.
        QTest::keyClick(back, Qt::Key_Space);
        ASSERT_TRUE(QTest::qWaitFor([&] { return location() == QStringLiteral("/page"); }, 5000))
            << location().toStdString();
        QTest::qWait(500);
    }
}

// The member comes back after the access token expired and opens Meeting notes from Home: the web application
// sends the page to its sign-in page, and the client refreshes and reloads it. Back then returns Home, still
// signed in. A page sent there again right after its reload ends the session: the sign-in screen says why, and
// the session is ended at the service too, so the next sign-in does not meet it as another device's.
TEST_F(WebViewFlowTest, MeetingNotesAfterTheTokenExpiredLeaveWithBackAndABounceAgainSaysWhy) {
    signInThroughTheForm(QStringLiteral("member@velmora.test"), QStringLiteral("velmora-demo-1"));
    QWidget* top = window_->window();
    PageWebViewScreen* screen = nullptr;
    const auto script = [&](const char* source) {
        return test::await(screen->webView()->evaluateScript(QString::fromLatin1(source)), kHangMs);
    };
    const auto openNotesWithAnExpiredToken = [&] {
        TokenStorage::instance().setAccessToken(QStringLiteral("expired-while-away"));
        QWidget* tile = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (tile = find("homeTile-notes")) && tile->isVisible(); }, kHangMs));
        QTest::mouseClick(tile, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                screen = nullptr;
                for (auto* shown : top->findChildren<PageWebViewScreen*>())
                    if (shown->isVisible())
                        screen = shown;
                return screen && screen->bounceReloads() == 1 && screen->webView() && !screen->isLoading() &&
                       screen->webView()->url().path() == QLatin1String("/m/meeting-notes") &&
                       script("document.getElementById('vl-user') ? 'yes' : ''").toString() == "yes";
            },
            kHangMs))
            << "the page was not reloaded signed in";
    };

    openNotesWithAnExpiredToken();
    if (HasFatalFailure())
        return;
    auto* back = screen->findChild<QAbstractButton*>(QStringLiteral("pageBackButton"));
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return location() == QStringLiteral("/home"); }, kHangMs))
        << location().toStdString();
    const auto* session = container().read(authControllerProvider).valueOrNull();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->isAuthenticated);

    openNotesWithAnExpiredToken();
    if (HasFatalFailure())
        return;
    const QString renewed = TokenStorage::instance().accessToken().value_or(QString());
    ASSERT_FALSE(renewed.isEmpty());
    script("location.href = '/signin'; 1");
    ASSERT_TRUE(reaches(QStringLiteral("/auth/signin"), kHangMs)) << location().toStdString();
    QLabel* error = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (error = find<QLabel>("signin-error")) && error->isVisible(); }, kHangMs));
    EXPECT_EQ(error->text(), QStringLiteral("Your session has ended. Please sign in again."));

    // The token the refresh gave is no longer good at the service.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(services_.origin("api") + QStringLiteral("/api/user")));
    request.setRawHeader("Authorization", "Bearer " + renewed.toUtf8());
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, kHangMs));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
}

} // namespace
} // namespace vl
