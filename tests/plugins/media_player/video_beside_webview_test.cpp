// A playing video and a web view in one real top-level window, as pages show them: whichever comes first,
// the window keeps painting what is shown, as the X server has it (not as the widgets would draw it).
#include "tests/support/mjpeg_avi.h"
#include "velmora/plugins/webview.h"
#include "velmora/services/media_playback.h"
#include "velmora/services/webview.h"

#include <QGuiApplication>
#include <QLibrary>
#include <QMutex>
#include <QScreen>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// The last service published, held until TearDown destroys it. It doubles as a flag: showWebView
// registers the plug-in only while this is null.
void* published = nullptr;
VlVoidCallback publishedDestroy = nullptr;

// Qt calls a message handler on whichever thread logs, so the list is touched only under this
// lock.
QMutex glFailuresMutex;
QStringList glFailures;
QtMessageHandler previousHandler = nullptr;

// Keeps the two kinds of OpenGL complaint and passes every message on to the handler that was
// there before. The lock ends with the inner block, so that handler runs without it held.
void watchGlFailures(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("Failed to make context current")) ||
        message.contains(QLatin1String("non-opengl surface"))) {
        const QMutexLocker lock(&glFailuresMutex);
        glFailures << message;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

using CreateFn = vl::services::MediaPlayback* (*)(QWidget*, bool);

CreateFn playerEntry() {
    QLibrary library(QStringLiteral(VL_MEDIA_MODULE_PATH));
    // Keeps the module loaded once the local QLibrary is gone, so the returned function pointer
    // stays valid.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    return reinterpret_cast<CreateFn>(library.resolve("VlMediaPlayerModuleCreate"));
}

// Leaves room for JPEG loss and colour conversion, yet cannot mix up the two pages: green (0, 200,
// 0) and red (220, 0, 0) differ by 220 in the red channel alone, far beyond 40.
bool near(const QColor& actual, const QColor& expected) {
    return std::abs(actual.red() - expected.red()) < 40 && std::abs(actual.green() - expected.green()) < 40 &&
           std::abs(actual.blue() - expected.blue()) < 40;
}

} // namespace

extern "C" void VlPluginRegistrarPublishService(VlPluginRegistrarRef, const char*, void* service,
                                                VlVoidCallback destroy) {
    published = service;
    publishedDestroy = destroy;
}

namespace {

class VideoBesideWebView : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // Installed before the window exists, so complaints from its first painting are caught
        // too.
        previousHandler = qInstallMessageHandler(watchGlFailures);
        ASSERT_TRUE(dir_.isValid());
        window_ = std::make_unique<QWidget>();
        stack_ = new QStackedLayout(window_.get());
        stack_->setContentsMargins(0, 0, 0, 0);
        window_->resize(320, 320);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override {
        // Player and web view go while the window that holds their pages still stands, and the web
        // view goes before the factory that made it.
        player_.reset();
        web_.reset();
        window_.reset();
        if (publishedDestroy && published)
            publishedDestroy(published);
        // Makes the next test register the plug-in again instead of using a destroyed factory.
        published = nullptr;
        qInstallMessageHandler(previousHandler);
    }

    // The window's pixels on the screen, at its centre.
    QColor shownColour() const {
        const QImage shot = window_->screen()->grabWindow(window_->winId()).toImage();
        // An invalid colour reads as (0, 0, 0), which is near neither page's colour, so a failed
        // grab counts as not shown yet.
        return shot.isNull() ? QColor() : shot.pixelColor(shot.rect().center());
    }
    bool shows(const QColor& colour) const {
        // The event loop runs between the looks, so decoding and painting go on during the wait.
        return QTest::qWaitFor([&] { return near(shownColour(), colour); }, 30000);
    }

    // A video of one colour throughout, looping.
    void showVideo() {
        // Built on the first call only; later calls just bring the same page, with its living
        // player, back to the front.
        if (!player_) {
            const CreateFn create = playerEntry();
            ASSERT_NE(create, nullptr);
            auto* page = new QWidget;
            auto* layout = new QStackedLayout(page);
            player_.reset(create(page, true));
            ASSERT_NE(player_, nullptr);
            ASSERT_NE(player_->videoWidget(), nullptr);
            layout->addWidget(player_->videoWidget());
            stack_->addWidget(page);
            const QString file = dir_.filePath(QStringLiteral("green.avi"));
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            // Five equal frames, so the expected colour does not depend on the playing position.
            out.write(vl::test::mjpegAvi(64, 64, QList<QColor>(5, QColor(0, 200, 0))));
            out.close();
            player_->setLoops(vl::services::MediaPlayback::kInfinite);
            player_->setVolume(0);
            player_->setSource(QUrl::fromLocalFile(file));
            player_->play();
            videoPage_ = page;
        }
        stack_->setCurrentWidget(videoPage_);
    }

    void showWebView() {
        if (!web_) {
            // The publishing function above ignores the registrar, so any non-null value serves as
            // the handle.
            if (!published)
                VlWebviewPluginRegister(reinterpret_cast<VlPluginRegistrarRef>(0x1));
            ASSERT_NE(published, nullptr);
            auto* factory = static_cast<vl::services::WebViewFactory*>(published);
            auto* page = new QWidget;
            auto* layout = new QStackedLayout(page);
            web_ = factory->create({}, page);
            ASSERT_NE(web_, nullptr);
            layout->addWidget(web_->widget());
            stack_->addWidget(page);
            web_->loadHtml(QStringLiteral("<html><body style='margin:0;background:rgb(220,0,0)'></body></html>"),
                           QUrl(QStringLiteral("http://127.0.0.1:1/")));
            webPage_ = page;
        }
        stack_->setCurrentWidget(webPage_);
    }

    QTemporaryDir dir_;
    std::unique_ptr<QWidget> window_;
    QStackedLayout* stack_ = nullptr;
    std::unique_ptr<vl::services::MediaPlayback> player_;
    std::unique_ptr<vl::services::WebView> web_;
    // Both pages are owned by the window through its stacked layout; these pointers are valid only
    // while window_ lives.
    QWidget* videoPage_ = nullptr;
    QWidget* webPage_ = nullptr;
};

TEST_P(VideoBesideWebView, TheWindowKeepsPaintingWhatIsShown) {
    const bool videoFirst = GetParam();
    const QColor green(0, 200, 0);
    const QColor red(220, 0, 0);
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        // With videoFirst, steps 0 and 2 show the video and 1 and 3 the web view; otherwise the
        // reverse. The first two steps create the pages, the last two return to existing ones.
        if ((step % 2 == 0) == videoFirst) {
            ASSERT_NO_FATAL_FAILURE(showVideo());
            EXPECT_TRUE(shows(green)) << "shown: " << shownColour().name().toStdString();
        } else {
            ASSERT_NO_FATAL_FAILURE(showWebView());
            EXPECT_TRUE(shows(red)) << "shown: " << shownColour().name().toStdString();
        }
    }
    // And a new size still reaches the screen.
    window_->resize(360, 300);
    // Without this pause the next check could pass at once on pixels painted before the resize.
    QTest::qWait(300);
    EXPECT_TRUE(shows(stack_->currentWidget() == webPage_ ? red : green));
    const QMutexLocker lock(&glFailuresMutex);
    EXPECT_TRUE(glFailures.isEmpty()) << glFailures.size() << " lines, first: " << glFailures.value(0).toStdString();
}

INSTANTIATE_TEST_SUITE_P(EitherOrder, VideoBesideWebView, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "VideoFirst" : "WebViewFirst"; });

} // namespace
