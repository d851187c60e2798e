// A real web engine view, offscreen: pages reach named handlers with their origin, navigations go
// through the delegate, and scripts give results back.
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include "plugins/support/one_shot.h"
#include "plugins/webview/src/navigation_page.h"
#include "plugins/webview/src/qt_webview.h"
#include "plugins/webview/src/qt_webview_factory.h"
#include "tests/plugins/support/run_task.h"

namespace {

using vl::plugins::OneShot;
using vl::plugins::QtWebView;
using vl::plugins::QtWebViewFactory;
using vl::test::runTask;
namespace services = vl::services;

// Waits for a one-shot value, failing after a generous bound instead of hanging the run.
template <typename T>
std::optional<T> await(OneShot<T>& shot, T fallback) {
    // The guard fires the same shot with the fallback after 30 seconds, which ends the wait below.
    // It is a local, so returning early destroys it along with its connection, and the lambda's
    // references to `shot` and `fallback` are never used after the call.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { shot(fallback); });
    guard.start(30000);
    auto wait = [&]() -> QCoro::Task<T> { co_return co_await shot; };
    // runTask yields a plain T, so the returned optional always holds a value and callers
    // dereference it without a check. A timeout shows only as the fallback's contents.
    return runTask(wait());
}

TEST(WebViewTest, TheEngineStartsOnlyWithTheFirstView) {
    QtWebViewFactory factory;
    // Building the factory must not start the engine; only create() may, so a program that never
    // shows a web view does not pay for it.
    EXPECT_FALSE(factory.engineStarted());
    auto view = factory.create({}, nullptr);
    EXPECT_TRUE(factory.engineStarted());
}

TEST(WebViewTest, ScriptsHandlersNavigationAndEvaluation) {
    QtWebViewFactory factory;
    auto view = factory.create({}, nullptr);

    OneShot<services::ScriptMessage> received;
    view->addScriptHandler("echo", [&](services::ScriptMessage message) -> QCoro::Task<QVariant> {
        received(message);
        // For the call made below with 'hi' and 2, this gives "hi!". The second argument plays no
        // part in the answer and is checked through `received` instead.
        co_return QVariant(message.arguments.value(0).toString() + "!");
    });
    QList<QUrl> cancelled;
    view->setNavigationDelegate([&](const services::NavigationRequest& request) {
        // Only the blocked host is noted and refused. The test's own loadHtml needs the Allow
        // below to get through.
        if (request.url.host() == "blocked.test") {
            cancelled << request.url;
            return services::NavigationDecision::Cancel;
        }
        return services::NavigationDecision::Allow;
    });
    // Runs in the isolated world, where the handlers are; it stores the handler's answer in the DOM.
    view->addUserScript({R"JS(
        document.addEventListener('DOMContentLoaded', function () {
          window.velmoraBridge.callHandler('echo', 'hi', 2).then(function (answer) {
            document.body.setAttribute('data-answer', answer);
          });
        });)JS",
                         services::ScriptInjectionTime::DocumentStart});
    view->addUserScript({"window.onlyElsewhere = true;",
                         services::ScriptInjectionTime::DocumentStart,
                         services::ScriptWorld::Isolated,
                         true,
                         {"https://other.test"}});

    OneShot<services::LoadResult> loaded;
    view->setLoadFinishedHandler([&](const services::LoadResult& result) { loaded(result); });
    view->loadHtml("<html><body>page</body></html>", QUrl("http://127.0.0.1:1/base/"));
    // The fallback result is a failed one, so a load that never finishes fails this assertion
    // rather than passing unnoticed.
    ASSERT_TRUE(await(loaded, services::LoadResult{{}, false, 0, "timed out"})->ok);

    const auto message = await(received, services::ScriptMessage{"none", {}, {}, false});
    EXPECT_EQ(message->handlerName, "echo");
    EXPECT_EQ(message->arguments, QVariantList({"hi", 2}));
    // The origin is the scheme, host and port of the base address; its path, /base/, is dropped.
    EXPECT_EQ(message->origin, QUrl("http://127.0.0.1:1"));

    // The answer travels back to the page.
    QVariant answer;
    // The handler's answer is written to the DOM by a promise callback, so it may not be there on
    // the first look. An invalid value means "not yet"; up to 100 rounds with a 50 ms pause give
    // it about five seconds.
    for (int i = 0; i < 100 && !answer.isValid(); ++i) {
        answer = runTask(view->evaluateScript("document.body.getAttribute('data-answer')"));
        if (!answer.isValid()) {
            // A shot serves one value, so each round needs its own. The timer's lambda refers to
            // it, and awaiting it both keeps it alive until it fires and lets the event loop run.
            OneShot<bool> tick;
            QTimer::singleShot(50, [&] { tick(true); });
            await(tick, true);
        }
    }
    EXPECT_EQ(answer.toString(), "hi!");
    EXPECT_EQ(runTask(view->evaluateScript("typeof window.onlyElsewhere")).toString(), "undefined");
    EXPECT_EQ(runTask(view->evaluateScript("6 * 7")).toInt(), 42);

    // Setting location.href only starts the navigation, and the delegate may be asked after the
    // script has already given its result, the trailing 1. The loop below therefore polls for the
    // refusal.
    runTask(view->evaluateScript("window.location.href = 'http://blocked.test/x'; 1"));
    for (int i = 0; i < 100 && cancelled.isEmpty(); ++i) {
        OneShot<bool> tick;
        QTimer::singleShot(50, [&] { tick(true); });
        await(tick, true);
    }
    EXPECT_EQ(cancelled, QList<QUrl>({QUrl("http://blocked.test/x")}));
    // A refused navigation leaves the view at the address it had before.
    EXPECT_EQ(view->url(), QUrl("http://127.0.0.1:1/base/"));
}

// Polls a script's answer until it is the expected text or the bound passes.
bool waitForScript(services::WebView& view, const QString& script, const QString& expected) {
    // qWaitFor keeps the event loop turning between tries, so the page can make progress. An
    // invalid value never matches, even when the expected text is empty, and the result is false
    // once the time is up.
    return QTest::qWaitFor(
        [&] {
            const QVariant value = runTask(view.evaluateScript(script));
            return value.isValid() && value.toString() == expected;
        },
        30000);
}

TEST(WebViewTest, ProfilesPerPurposeConsoleAndPageHandlers) {
    QtWebViewFactory factory;
    services::WebViewSettings pages;
    pages.profile = "pages";
    services::WebViewSettings widgets;
    widgets.profile = "widgets";
    auto first = factory.create(pages, nullptr);
    EXPECT_NE(factory.profile("pages"), nullptr);
    EXPECT_EQ(factory.profile("widgets"), nullptr) << "a purpose's profile is made with its first view";
    auto second = factory.create(widgets, nullptr);
    // The third view names the same profile as the first, so the cookie set through the first must
    // show up here too.
    auto third = factory.create(pages, nullptr);
    EXPECT_NE(factory.profile("pages"), factory.profile("widgets"));

    // A cookie of one purpose is not seen by another's documents.
    const QUrl base("http://127.0.0.1:1/");
    services::WebCookie cookie;
    cookie.name = "k";
    cookie.value = "v";
    // The cookie is set before any document loads. All three views then load the same base
    // address, so the profile is the only thing that can make their cookies differ.
    runTask(first->cookieStore().setCookie(base, cookie));
    for (auto* view : {first.get(), second.get(), third.get()}) {
        OneShot<services::LoadResult> loaded;
        view->setLoadFinishedHandler([&](const services::LoadResult& result) { loaded(result); });
        view->loadHtml("<html><body>x</body></html>", base);
        ASSERT_TRUE(await(loaded, services::LoadResult{{}, false, 0, "timed out"})->ok);
        view->setLoadFinishedHandler(nullptr); // `loaded` ends with this turn
    }
    // The shared profile is polled until the cookie appears. Once it has, a single look at the
    // other profile is enough to show that the cookie did not cross over.
    EXPECT_TRUE(waitForScript(*third, "document.cookie", "k=v"));
    EXPECT_EQ(runTask(second->evaluateScript("document.cookie")).toString(), "");

    // Console lines reach the handler; page scripts reach handlers only where they were exposed.
    QList<services::ConsoleMessage> console;
    first->setConsoleMessageHandler([&](const services::ConsoleMessage& m) { console << m; });
    // Only the first view exposes its handlers to page scripts. The second never does, which the
    // last typeof check of this test relies on.
    first->exposeScriptHandlersToPage();
    first->addScriptHandler("echo", [](services::ScriptMessage message) -> QCoro::Task<QVariant> {
        co_return QVariant(message.arguments.value(0).toString() + "!");
    });
    // One script covers three checks: it logs an error, calls the handler from the page's own
    // world, and adds a frame. A srcdoc frame shares its parent's origin, so the parent may look
    // into its window, and "undefined" there means that the handlers are exposed to the main frame
    // only.
    first->addUserScript(
        {"window.addEventListener('DOMContentLoaded', function () {"
         "  console.error('boom');"
         "  window.velmoraHandlers.callHandler('echo', 'hi').then(function (a) {"
         "    document.body.setAttribute('data-answer', a); });"
         "  var f = document.createElement('iframe'); f.srcdoc = '<p>frame</p>';"
         "  f.onload = function () { document.body.setAttribute('data-frame',"
         "    typeof f.contentWindow.velmoraHandlers); };"
         "  document.body.appendChild(f);"
         "});",
         services::ScriptInjectionTime::DocumentStart, services::ScriptWorld::Main});
    first->loadHtml("<html><body>x</body></html>", base);
    // The body may not exist yet while the new document loads, and the `document.body &&` guard
    // keeps the script from throwing then. The next check can do without it because the body has
    // been seen by that time.
    EXPECT_TRUE(waitForScript(*first, "document.body && document.body.getAttribute('data-answer')", "hi!"));
    EXPECT_TRUE(waitForScript(*first, "document.body.getAttribute('data-frame')", "undefined"));
    ASSERT_FALSE(console.isEmpty());
    EXPECT_EQ(console.first().text, "boom");
    EXPECT_EQ(console.first().level, services::ConsoleMessage::Level::Error);
    EXPECT_EQ(runTask(second->evaluateScript("typeof window.velmoraHandlers")).toString(), "undefined");
    first->setConsoleMessageHandler(nullptr); // `console` goes before the view
}

TEST(WebViewTest, ScriptOpensNothingAndOnlyRealClicksCountAsGestures) {
    QtWebViewFactory factory;
    auto view = factory.create({}, nullptr);
    auto* widget = qobject_cast<QWebEngineView*>(view->widget());
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->page()->settings()->unknownUrlSchemePolicy(), QWebEngineSettings::DisallowUnknownUrlSchemes);
    widget->resize(300, 300);
    widget->show();

    QList<services::NavigationRequest> asked;
    view->setNavigationDelegate([&](const services::NavigationRequest& request) {
        // Content given to loadHtml arrives at the delegate as a data: address, so it has to be
        // allowed or the page would never load. Everything else is noted and refused, which keeps
        // the test off the network.
        if (request.url.scheme() == "data" || request.url.host() == "127.0.0.1")
            return services::NavigationDecision::Allow;
        asked << request;
        return services::NavigationDecision::Cancel;
    });
    OneShot<services::LoadResult> loaded;
    view->setLoadFinishedHandler([&](const services::LoadResult& result) { loaded(result); });
    view->loadHtml(
        "<html><body style='margin:0'><a id='go' href='https://out.test/click' "
        "style='display:block;width:300px;height:300px'>go</a></body></html>",
        QUrl("http://127.0.0.1:1/"));
    ASSERT_TRUE(await(loaded, services::LoadResult{{}, false, 0, "timed out"})->ok);

    // The popup is asked for by script with no input before it, so the request must be marked as a
    // new window but not as a gesture.
    runTask(view->evaluateScript("window.open('https://out.test/popup'); 1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty(); }, 30000));
    EXPECT_EQ(asked.first().url, QUrl("https://out.test/popup"));
    EXPECT_TRUE(asked.first().newWindow);
    EXPECT_FALSE(asked.first().userGesture);

    // The list is emptied before each step, so that the wait cannot succeed on an old request and
    // first() is the one this step caused.
    asked.clear();
    runTask(view->evaluateScript("document.getElementById('go').click(); 1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty(); }, 30000));
    EXPECT_EQ(asked.first().url, QUrl("https://out.test/click"));
    EXPECT_FALSE(asked.first().userGesture) << "a click made by script is no gesture";

    asked.clear();
    // QWebEngineView takes its input through a child widget that it names as its focus proxy. A
    // mouse event sent to the view itself would not reach the page, so the view is used only when
    // there is no proxy.
    QWidget* target = widget->focusProxy() ? widget->focusProxy() : widget;
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(50, 50));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty(); }, 30000)) << "the click reached no link";
    EXPECT_EQ(asked.first().url, QUrl("https://out.test/click"));
    EXPECT_EQ(asked.first().kind, services::NavigationRequest::Kind::Link);
    EXPECT_TRUE(asked.first().userGesture);
    view->setNavigationDelegate(nullptr); // `asked` and `loaded` go before the view
    view->setLoadFinishedHandler(nullptr);
}

// A shown view over a page whose navigations away from it the delegate notes and refuses.
struct ClickablePage {
    explicit ClickablePage(const QString& body) : view(factory.create({}, nullptr)) {
        widget = qobject_cast<QWebEngineView*>(view->widget());
        widget->resize(300, 300);
        widget->show();
        // The delegate keeps `this`, so the object has to stay where it was built and must drop
        // the delegate before its members go.
        view->setNavigationDelegate([this](const services::NavigationRequest& request) {
            if (request.url.scheme() == "data" || request.url.host() == "127.0.0.1")
                return services::NavigationDecision::Allow;
            asked << request;
            return services::NavigationDecision::Cancel;
        });
        OneShot<services::LoadResult> loaded;
        view->setLoadFinishedHandler([&](const services::LoadResult& result) { loaded(result); });
        view->loadHtml("<html><body style='margin:0'>" + body + "</body></html>", QUrl("http://127.0.0.1:1/"));
        // A constructor cannot use gtest's ASSERT macros, since they return from the function. The
        // outcome is gathered in `ok`, and each test asserts it before doing anything else.
        ok = await(loaded, services::LoadResult{{}, false, 0, "timed out"})->ok;
        // `loaded` is local to this constructor, so the handler that refers to it must be gone
        // before the constructor ends.
        view->setLoadFinishedHandler(nullptr);
        // A click reaches the page once it is laid out at the view's size and drawn.
        ok = ok && QTest::qWaitForWindowExposed(widget);
        // The inner callback runs one frame after the outer, so a frame has been produced in
        // between. It writes the page's width just once: if the page is not yet laid out at the
        // 300 pixels set above, the wait below runs out and `ok` becomes false.
        runTask(
            view->evaluateScript("requestAnimationFrame(function () { requestAnimationFrame(function () {"
                                 "  document.documentElement.dataset.drawn = window.innerWidth; }); }); 1"));
        ok = ok && waitForScript(*view, "document.documentElement.dataset.drawn || ''", "300");
    }
    ~ClickablePage() { view->setNavigationDelegate(nullptr); }
    QWidget* target() const { return widget->focusProxy() ? widget->focusProxy() : widget; }
    vl::plugins::NavigationPage* navigation() const {
        return qobject_cast<vl::plugins::NavigationPage*>(widget->page());
    }
    void click(QPoint at) { QTest::mouseClick(target(), Qt::LeftButton, {}, at); }
    // Gives the page the keyboard focus without a click, so that a key reaches it with no activation before.
    bool focus() {
        widget->activateWindow();
        target()->setFocus(Qt::OtherFocusReason);
        return QTest::qWaitForWindowActive(widget) && waitForScript(*view, "String(document.hasFocus())", "true");
    }
    // Returns at once if `asked` already holds something, so clear the list before starting a
    // second step on the same page.
    bool waitForAsked() {
        return QTest::qWaitFor([&] { return !asked.isEmpty(); }, 30000);
    }

    // The order matters: `view` is made by `factory` in the constructor's initializer, so
    // `factory` has to be declared first. Members are destroyed in reverse, so `asked` goes before
    // `view`, and the destructor therefore takes the delegate away first.
    QtWebViewFactory factory;
    std::unique_ptr<services::WebView> view;
    QWebEngineView* widget = nullptr;
    QList<services::NavigationRequest> asked;
    bool ok = false;
};

TEST(WebViewTest, AClickCountsHoweverLongTheRendererTakesToNavigate) {
    // The page's own click handler keeps the renderer busy past a second before the link is followed, or
    // follows it from a timer a little after the click.
    const QString busy = "onclick='var end = Date.now() + 1500; while (Date.now() < end) {}'";
    // The box fills the whole 300 by 300 view, so a click at (50, 50) is sure to hit it.
    const QString box = " style='display:block;width:300px;height:300px'";
    const struct {
        const char* name;
        QString body;
        bool newWindow;
    } cases[] = {
        {"busy, same window", "<a href='https://out.test/slow' " + busy + box + ">go</a>", false},
        {"busy, new window", "<a href='https://out.test/slow' target='_blank' " + busy + box + ">go</a>", true},
        {"timer, same window",
         "<div onclick=\"setTimeout(function () { location.href = 'https://out.test/slow'; }, 300)\"" + box +
             ">go</div>",
         false},
        {"timer, new window",
         "<div onclick=\"setTimeout(function () { window.open('https://out.test/slow'); }, 300)\"" + box + ">go</div>",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a page of its own, so no activation or noted request carries over from
        // the case before.
        ClickablePage page(c.body);
        ASSERT_TRUE(page.ok);
        page.click(QPoint(50, 50));
        ASSERT_TRUE(page.waitForAsked()) << "the click reached no link";
        EXPECT_EQ(page.asked.first().url, QUrl("https://out.test/slow"));
        EXPECT_EQ(page.asked.first().newWindow, c.newWindow);
        EXPECT_TRUE(page.asked.first().userGesture);
    }
}

TEST(WebViewTest, AClickThePageKeepsOpensNoWindowForItsScript) {
    // The link covers the top 100 pixels and the plain block the next 200, so a click at (50, 50)
    // follows the link while one at (50, 200) starts nothing.
    ClickablePage page(
        "<a href='https://out.test/click' style='display:block;width:300px;height:100px'>go</a>"
        "<div style='height:200px'>nothing</div>");
    ASSERT_TRUE(page.ok);

    // The click's link takes the click; a window the script opens after it has none.
    page.click(QPoint(50, 50));
    ASSERT_TRUE(page.waitForAsked()) << "the click reached no link";
    EXPECT_TRUE(page.asked.first().userGesture);
    page.asked.clear();
    runTask(page.view->evaluateScript("window.open('https://out.test/after-link'); 1"));
    ASSERT_TRUE(page.waitForAsked());
    EXPECT_EQ(page.asked.first().url, QUrl("https://out.test/after-link"));
    EXPECT_FALSE(page.asked.first().userGesture);

    // A click that started nothing: once the engine has taken it and let it lapse, a window the script opens
    // has no gesture either.
    page.asked.clear();
    page.click(QPoint(50, 200));
    // Waiting for true first proves that the engine has taken the click. Without it, the wait for
    // false could succeed before the click arrived and the test would show nothing.
    ASSERT_TRUE(waitForScript(*page.view, "String(navigator.userActivation.isActive)", "true"));
    ASSERT_TRUE(waitForScript(*page.view, "String(navigator.userActivation.isActive)", "false"));
    EXPECT_TRUE(page.asked.isEmpty());
    runTask(page.view->evaluateScript("window.open('https://out.test/later'); 1"));
    ASSERT_TRUE(page.waitForAsked());
    EXPECT_EQ(page.asked.first().url, QUrl("https://out.test/later"));
    EXPECT_FALSE(page.asked.first().userGesture);
}

TEST(WebViewTest, AClickThatStartsNothingLapsesWithThePagesActivation) {
    ClickablePage page("<div style='height:300px'>nothing</div>");
    ASSERT_TRUE(page.ok);
    auto* navigation = qobject_cast<vl::plugins::NavigationPage*>(page.widget->page());
    ASSERT_NE(navigation, nullptr);

    // Once the page has let the click's activation lapse and the view has learnt it, a navigation the page's
    // script starts is not the member's.
    page.click(QPoint(50, 50));
    ASSERT_TRUE(waitForScript(*page.view, "String(navigator.userActivation.isActive)", "true"));
    ASSERT_TRUE(waitForScript(*page.view, "String(navigator.userActivation.isActive)", "false"));
    // The page's activation and the view's own record of a pending input are separate states, and
    // the view may learn of the lapse a little later. Navigating before it has would still find
    // the input held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !navigation->inputPending(); }, 30000));
    EXPECT_TRUE(page.asked.isEmpty());
    // This leaves the page in the same window, where the test before this one opens new ones, so
    // newWindow must be false here.
    runTask(page.view->evaluateScript("location.href = 'https://out.test/later'; 1"));
    ASSERT_TRUE(page.waitForAsked());
    EXPECT_EQ(page.asked.first().url, QUrl("https://out.test/later"));
    EXPECT_FALSE(page.asked.first().newWindow);
    EXPECT_FALSE(page.asked.first().userGesture);
}

// Notes the keys the page has had, by name, in the document's data.
const QString kKeyLog =
    "<script>addEventListener('keydown', function (e) {"
    "  var log = document.documentElement.dataset;"
    "  if (e.isTrusted) log.keys = (log.keys ? log.keys + ' ' : '') + e.key; }, true);</script>";

TEST(WebViewTest, EscapeOrAModifierAloneLendsTheScriptNoGesture) {
    // Escape and a modifier alone never activate the page, so the view holds nothing for them, however long
    // after them the page's script follows a link; a key the page takes as activation is held.
    const struct {
        Qt::Key key;
        const char* name;
        bool activates;
    } cases[] = {
        {Qt::Key_Escape, "Escape", false}, {Qt::Key_Shift, "Shift", false}, {Qt::Key_Control, "Control", false},
        {Qt::Key_Alt, "Alt", false},       {Qt::Key_A, "a", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClickablePage page("<a id='go' href='https://out.test/script'>go</a>" + kKeyLog);
        ASSERT_TRUE(page.ok);
        ASSERT_TRUE(page.focus());
        QTest::keyClick(page.target(), c.key);
        // The view decides whether to hold the key as soon as it is sent, so this is checked
        // before waiting for the page.
        EXPECT_EQ(page.navigation()->inputPending(), c.activates);
        // The page logs trusted keys by their DOM names, and each page gets a single key, so the
        // whole log must equal the case's name; Key_A without Shift, for example, logs "a". The
        // wait also makes sure that the page has handled the key before its activation is read.
        ASSERT_TRUE(waitForScript(*page.view, "document.documentElement.dataset.keys || ''", c.name))
            << "the key never reached the page";
        // hasBeenActive stays true once the page has been activated, unlike isActive, so a slow
        // run cannot miss a short activation.
        EXPECT_EQ(runTask(page.view->evaluateScript("String(navigator.userActivation.hasBeenActive)")).toString(),
                  c.activates ? "true" : "false")
            << "the page's own word on whether the key activated it";
        // The held key could rightly lend its gesture to the script's click, so the check below
        // fits only the keys that activate nothing.
        if (c.activates)
            continue;
        runTask(page.view->evaluateScript("document.getElementById('go').click(); 1"));
        ASSERT_TRUE(page.waitForAsked());
        EXPECT_EQ(page.asked.first().url, QUrl("https://out.test/script"));
        EXPECT_FALSE(page.asked.first().userGesture);
    }
}

TEST(WebViewTest, AModifierAfterAClickLeavesTheClickHeld) {
    // The page follows a link on Shift, saying whether the click's activation still lasted then.
    ClickablePage page(
        "<div style='height:300px'>nothing</div>"
        "<script>addEventListener('keydown', function (e) {"
        "  if (e.key == 'Shift') location.href = 'https://out.test/shift?' + navigator.userActivation.isActive;"
        "});</script>");
    ASSERT_TRUE(page.ok);
    page.click(QPoint(50, 50));
    QTest::keyClick(page.target(), Qt::Key_Shift);
    // Shift must neither replace nor clear the input held for the click.
    EXPECT_TRUE(page.navigation()->inputPending());
    ASSERT_TRUE(page.waitForAsked()) << "Shift reached no handler";
    // The page puts its activation state into the address: "shift?true" means that the click still
    // counted when Shift arrived. On a slow run it may have lapsed, and then no gesture can be
    // expected, so the test is skipped rather than failed.
    if (page.asked.first().url.query() != "true")
        GTEST_SKIP() << "the click's activation lapsed before Shift reached the page";
    EXPECT_TRUE(page.asked.first().userGesture);
}

TEST(WebViewTest, AnInputThePageNeverShowsActiveLapses) {
    ClickablePage page("<a id='go' href='https://out.test/script' style='display:block;height:300px'>go</a>");
    ASSERT_TRUE(page.ok);

    // A button let go over the page with no press there, as at the end of a drag from outside it.
    QTest::mouseRelease(page.target(), Qt::LeftButton, {}, QPoint(50, 50));
    // The view holds the release as an input although the page is never activated by it. It
    // therefore cannot wait for an activation to end and has to let go of the input some other
    // way.
    EXPECT_TRUE(page.navigation()->inputPending());
    // The bound is twice the 30 seconds used elsewhere, as there is no sign from the page to wait
    // for first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.navigation()->inputPending(); }, 60000))
        << "the input is held for good";
    EXPECT_EQ(runTask(page.view->evaluateScript("String(navigator.userActivation.hasBeenActive)")).toString(), "false");
    EXPECT_TRUE(page.asked.isEmpty());
    runTask(page.view->evaluateScript("document.getElementById('go').click(); 1"));
    ASSERT_TRUE(page.waitForAsked());
    EXPECT_EQ(page.asked.first().url, QUrl("https://out.test/script"));
    EXPECT_FALSE(page.asked.first().userGesture);
}

TEST(WebViewTest, DocumentsAboveTheDataAddressLimitLoadThroughTheOwnScheme) {
    QtWebViewFactory factory;
    auto view = factory.create({}, nullptr);
    QList<QUrl> asked;
    view->setNavigationDelegate([&](const services::NavigationRequest& request) {
        if (request.url.scheme() == "data")
            return services::NavigationDecision::Allow;
        asked << request.url;
        return services::NavigationDecision::Cancel; // the app's own large load is not the page's to decide
    });
    OneShot<services::LoadResult> loadedInline;
    OneShot<services::LoadResult> loaded;
    // The one handler passes its result to whichever shot this points at. Each shot serves a
    // single load, so the pointer is moved on before the second load starts.
    OneShot<services::LoadResult>* waiting = &loadedInline;
    view->setLoadFinishedHandler([&](const services::LoadResult& result) { (*waiting)(result); });
    // Just inside the limit: a data: address as before.
    view->loadHtml(
        "<html><body><p id='p'>inline</p><!--" + QString(1500 * 1024, QLatin1Char('x')) + "--></body></html>",
        QUrl("about:blank"));
    ASSERT_TRUE(await(loadedInline, services::LoadResult{{}, false, 0, "timed out"})->ok);
    EXPECT_EQ(runTask(view->evaluateScript("document.getElementById('p').textContent")), QVariant("inline"));
    EXPECT_NE(view->url().scheme(), "velmora-doc");
    waiting = &loaded;

    // Above it (by its base64 form): served by the plug-in's own scheme.
    const QString padding(1600 * 1024, QLatin1Char('x'));
    view->loadHtml("<html><body><p id='p'>large \u00e9</p><!--" + padding + "--></body></html>", QUrl("about:blank"));
    ASSERT_TRUE(await(loaded, services::LoadResult{{}, false, 0, "timed out"})->ok);
    EXPECT_EQ(view->url().scheme(), "velmora-doc");
    EXPECT_EQ(runTask(view->evaluateScript("document.getElementById('p').textContent")), QVariant("large \u00e9"));
    // The delegate notes every address that is not data:, so an empty list shows that it was not
    // asked about the app's own load. Had it been asked, it would have refused and the load would
    // have failed.
    EXPECT_TRUE(asked.isEmpty());

    // A later navigation to the address is the page's, so the delegate decides it.
    const QUrl address = view->url();
    // The same address is now requested by the page's script, so having been loaded once by the
    // app must not exempt it from the delegate.
    runTask(view->evaluateScript("location.href = '" + address.toString() + "'; 1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty(); }, 30000));
    EXPECT_EQ(asked.first(), address);
    view->setNavigationDelegate(nullptr);
    view->setLoadFinishedHandler(nullptr);
}

TEST(WebViewTest, OriginFilteredScriptSourceOnlyRunsForListedOrigins) {
    services::UserScript script{"x();",
                                services::ScriptInjectionTime::DocumentStart,
                                services::ScriptWorld::Main,
                                true,
                                {"https://a.test", "http://b.test:8080"}};
    EXPECT_EQ(QtWebView::scriptSource(script),
              "if ([\"https://a.test\",\"http://b.test:8080\"].indexOf(window.location.origin) >= 0) {\nx();\n}");
    // With no origins listed the source is passed through without a guard, so it runs on every
    // origin.
    script.allowedOrigins.clear();
    EXPECT_EQ(QtWebView::scriptSource(script), "x();");
}

} // namespace
