// A real web engine view, offscreen: pages reach named handlers with their origin, navigations go
// through the delegate, and scripts give results back.
#include <QTimer>
#include <gtest/gtest.h>

#include "plugins/support/one_shot.h"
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
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { shot(fallback); });
    guard.start(30000);
    auto wait = [&]() -> QCoro::Task<T> { co_return co_await shot; };
    return runTask(wait());
}

TEST(WebViewTest, TheEngineStartsOnlyWithTheFirstView) {
    QtWebViewFactory factory;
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
        co_return QVariant(message.arguments.value(0).toString() + "!");
    });
    QList<QUrl> cancelled;
    view->setNavigationDelegate([&](const services::NavigationRequest& request) {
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
    ASSERT_TRUE(await(loaded, services::LoadResult{{}, false, 0, "timed out"})->ok);

    const auto message = await(received, services::ScriptMessage{"none", {}, {}, false});
    EXPECT_EQ(message->handlerName, "echo");
    EXPECT_EQ(message->arguments, QVariantList({"hi", 2}));
    EXPECT_EQ(message->origin, QUrl("http://127.0.0.1:1"));

    // The answer travels back to the page.
    QVariant answer;
    for (int i = 0; i < 100 && !answer.isValid(); ++i) {
        answer = runTask(view->evaluateScript("document.body.getAttribute('data-answer')"));
        if (!answer.isValid()) {
            OneShot<bool> tick;
            QTimer::singleShot(50, [&] { tick(true); });
            await(tick, true);
        }
    }
    EXPECT_EQ(answer.toString(), "hi!");
    EXPECT_EQ(runTask(view->evaluateScript("typeof window.onlyElsewhere")).toString(), "undefined");
    EXPECT_EQ(runTask(view->evaluateScript("6 * 7")).toInt(), 42);

    runTask(view->evaluateScript("window.location.href = 'http://blocked.test/x'; 1"));
    for (int i = 0; i < 100 && cancelled.isEmpty(); ++i) {
        OneShot<bool> tick;
        QTimer::singleShot(50, [&] { tick(true); });
        await(tick, true);
    }
    EXPECT_EQ(cancelled, QList<QUrl>({QUrl("http://blocked.test/x")}));
    EXPECT_EQ(view->url(), QUrl("http://127.0.0.1:1/base/"));
}

TEST(WebViewTest, OriginFilteredScriptSourceOnlyRunsForListedOrigins) {
    services::UserScript script{"x();",
                                services::ScriptInjectionTime::DocumentStart,
                                services::ScriptWorld::Main,
                                true,
                                {"https://a.test", "http://b.test:8080"}};
    EXPECT_EQ(QtWebView::scriptSource(script),
              "if ([\"https://a.test\",\"http://b.test:8080\"].indexOf(window.location.origin) >= 0) {\nx();\n}");
    script.allowedOrigins.clear();
    EXPECT_EQ(QtWebView::scriptSource(script), "x();");
}

} // namespace
