// The plug-in as the program uses it, on a real display: no GL driver until the first web view, which
// makes the GL share context before the web engine loads; the page then draws and runs script.
#include <gtest/gtest.h>

#include <QFile>
#include <QOpenGLContext>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <optional>

#include "tests/plugins/support/run_task.h"
#include "velmora/plugins/webview.h"
#include "velmora/services/webview.h"

namespace {

// The GL driver (and the compiler it brings) is what a share context made at start would map.
bool glDriverMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    // Read once and kept: a second readAll would start at the end of the file and find nothing.
    const QByteArray text = maps.readAll();
    return text.contains("_dri.so") || text.contains("libGLX_mesa") || text.contains("libLLVM");
}

// Each channel may be off by at most 15: a red of 240 passes against 255, 239 does not. Alpha is
// not compared.
bool near(const QColor& actual, const QColor& expected) {
    return std::abs(actual.red() - expected.red()) < 16 && std::abs(actual.green() - expected.green()) < 16 &&
           std::abs(actual.blue() - expected.blue()) < 16;
}

// The point counts pixels of the grabbed image, which equal widget coordinates only at a device
// pixel ratio of 1.
QColor pixelAt(QWidget* widget, QPoint at) { return widget->grab().toImage().pixelColor(at); }

void* published = nullptr;
VlVoidCallback publishedDestroy = nullptr;

} // namespace

extern "C" void VlPluginRegistrarPublishService(VlPluginRegistrarRef, const char*, void* service,
                                                VlVoidCallback destroy) {
    published = service;
    publishedDestroy = destroy;
}

TEST(WebViewRendering, TheFirstViewBringsOpenGlAndPagesDrawAndRunScript) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Without margins the view can fill the 240 by 240 window, so both sample points, 60 and 200,
    // lie inside it.
    layout->setContentsMargins(0, 0, 0, 0);
    window.resize(240, 240);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    VlWebviewPluginRegister(reinterpret_cast<VlPluginRegistrarRef>(0x1));
    ASSERT_NE(published, nullptr);
    // Must be checked before create, which is expected to leave a share context behind.
    EXPECT_EQ(QOpenGLContext::globalShareContext(), nullptr);
    EXPECT_FALSE(glDriverMapped()) << "a window without web views must not load the GL driver";

    auto* factory = static_cast<vl::services::WebViewFactory*>(published);
    std::unique_ptr<vl::services::WebView> view = factory->create({}, &window);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(QOpenGLContext::globalShareContext(), nullptr);
    EXPECT_TRUE(QOpenGLContext::globalShareContext()->isValid());
    layout->addWidget(view->widget());

    // Empty until the handler runs, so a load that failed is told apart from one still going. The
    // handler is set before loadHtml so that the result cannot slip past.
    std::optional<vl::services::LoadResult> loaded;
    view->setLoadFinishedHandler([&](const vl::services::LoadResult& result) { loaded = result; });
    view->loadHtml(QStringLiteral("<html><body style='margin:0;background:#fff'>"
                                  "<div id='block' style='width:120px;height:120px;background:rgb(255,0,0)'></div>"
                                  "</body></html>"),
                   QUrl(QStringLiteral("http://127.0.0.1:1/")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.has_value(); }, 30000));
    EXPECT_TRUE(loaded->ok) << loaded->errorString.toStdString();

    QWidget* widget = view->widget();
    // A finished load does not mean a painted page, so the pixel is polled for up to 30 seconds.
    // With no body margin the block covers 0 to 119 both ways: 60 falls in it, 200 on the white.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return near(pixelAt(widget, {60, 60}), Qt::red);
        },
        30000))
        << "block: " << pixelAt(widget, {60, 60}).name().toStdString();
    EXPECT_TRUE(near(pixelAt(widget, {200, 200}), Qt::white)) << pixelAt(widget, {200, 200}).name().toStdString();

    // A script's value is that of its last expression, here 42; the assignment before it recolours
    // the block, which the next wait looks for.
    const QVariant answer = vl::test::runTask(view->evaluateScript(
        QStringLiteral("document.getElementById('block').style.background = 'rgb(0,0,255)'; 6 * 7")));
    EXPECT_EQ(answer.toInt(), 42);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return near(pixelAt(widget, {60, 60}), Qt::blue);
        },
        30000))
        << "block after the script: " << pixelAt(widget, {60, 60}).name().toStdString();

    view.reset();
    publishedDestroy(published);
}
