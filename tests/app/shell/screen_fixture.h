#pragma once
// What every screen test needs: the catalogue in English, both app themes, the icon font, the screen
// assets, and a way to save what a screen looks like.

#include "app/l10n/localization_scope.h"
#include "app/widgets/screen_assets.h"
#include "tests/support/app_look.h"
#include "kit/router/router.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/accessible_role.h"
#include "kit/ui/icon_font.h"

#include <QApplication>
#include <QDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <QHash>
#include <any>
#include <initializer_list>
#include <memory>

namespace vl::test {

class ScreenTest : public ::testing::Test {
protected:
    // As the application's root starts.
    static void SetUpTestSuite() {
        loadAppLook();
        kit::ui::installAccessibleFaces();
    }

    void SetUp() override {
        setScreenAssetsFolder(QStringLiteral(VL_TEST_ASSETS_DIR));
        scope_ = std::make_unique<LocalizationScope>();
        scope_->setLocale(QStringLiteral("en"));
        setDark(false);
    }

    void TearDown() override { setScreenAssetsFolder({}); }

    static void setDark(bool dark) { setDarkLook(dark); }
    static void savePng(QWidget& widget, const QString& name) { saveShot(widget, name); }
    template <class Prepare>
    static void saveBothThemes(QWidget& widget, const QString& name, Prepare prepare) {
        saveBothLooks(widget, name, prepare);
    }
    static void saveBothThemes(QWidget& widget, const QString& name) { saveBothLooks(widget, name); }

    // Stand-in destinations: each path opens an empty page and records the extra it was given.
    void addRecordingRoutes(kit::router::RouterConfig& config, std::initializer_list<const char*> paths) {
        for (const char* path : paths) {
            kit::router::Route route;
            route.path = QString::fromLatin1(path);
            route.builder = [this](const kit::router::RouteState& state) {
                extras[state.path()] = state.extra;
                return new QWidget;
            };
            config.routes.push_back(route);
        }
    }

    std::unique_ptr<LocalizationScope> scope_;
    QHash<QString, std::any> extras; // the last extra each recording route received
};

} // namespace vl::test
