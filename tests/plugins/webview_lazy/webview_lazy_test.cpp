#include <gtest/gtest.h>

#include <QFile>
#include <QWidget>
#include <memory>

#include "velmora/plugins/webview.h"
#include "velmora/services/webview.h"

namespace {

bool webEngineMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("libQt6WebEngineCore");
}

void* published = nullptr;
VlVoidCallback publishedDestroy = nullptr;

} // namespace

// Stands in for the engine's registrar: the executable's definition takes the plug-in's calls.
extern "C" void VlPluginRegistrarPublishService(VlPluginRegistrarRef, const char*, void* service,
                                                VlVoidCallback destroy) {
    published = service;
    publishedDestroy = destroy;
}

TEST(WebViewPlugin, LoadsTheWebEngineOnlyForTheFirstView) {
    EXPECT_FALSE(webEngineMapped()) << "registering the plug-in must not map the web engine";
    VlWebviewPluginRegister(reinterpret_cast<VlPluginRegistrarRef>(0x1));
    ASSERT_NE(published, nullptr);
    EXPECT_FALSE(webEngineMapped());

    auto* factory = static_cast<vl::services::WebViewFactory*>(published);
    QWidget parent;
    std::unique_ptr<vl::services::WebView> view = factory->create({}, &parent);
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->widget(), nullptr);
    EXPECT_TRUE(webEngineMapped());

    // The view goes first, while the factory that made it is still there.
    view.reset();
    publishedDestroy(published);
}
