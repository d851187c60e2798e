#pragma once
// What every screen test needs: the catalogue in English, both app themes, the icon font, the screen
// assets, and a way to save what a screen looks like.

#include "app/l10n/localization_scope.h"
#include "app/widgets/screen_assets.h"
#include "app/theme/app_theme.h"
#include "kit/router/router.h"
#include "kit/theme/theme_manager.h"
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
    static void SetUpTestSuite() {
        kit::ui::IconFont::instance().load(QStringLiteral(VL_ICON_ASSET_DIR));
        auto& themes = kit::theme::ThemeManager::instance();
        themes.setTransitionMs(0);
        themes.setThemes(buildAppTheme(), buildDarkTheme());
    }

    void SetUp() override {
        setScreenAssetsFolder(QStringLiteral(VL_TEST_ASSETS_DIR));
        scope_ = std::make_unique<LocalizationScope>();
        scope_->setLocale(QStringLiteral("en"));
        setDark(false);
    }

    void TearDown() override { setScreenAssetsFolder({}); }

    static void setDark(bool dark) {
        kit::theme::ThemeManager::instance().setMode(dark ? kit::theme::ThemeMode::Dark : kit::theme::ThemeMode::Light);
        QApplication::processEvents();
    }

    // Saves the widget as screens/<name>.png under the test output folder.
    static void savePng(QWidget& widget, const QString& name) {
        const QString out = qEnvironmentVariable("VL_TEST_OUTPUT");
        if (out.isEmpty())
            return;
        const QString dir = QDir(out).filePath(QStringLiteral("screens"));
        QDir().mkpath(dir);
        QApplication::processEvents();
        widget.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }

    // Saves the light and the dark look; `prepare` re-reads colours where a widget needs it.
    template <class Prepare>
    static void saveBothThemes(QWidget& widget, const QString& name, Prepare prepare) {
        setDark(false);
        prepare();
        savePng(widget, name + QStringLiteral("_light"));
        setDark(true);
        prepare();
        savePng(widget, name + QStringLiteral("_dark"));
        setDark(false);
        prepare();
    }
    static void saveBothThemes(QWidget& widget, const QString& name) {
        saveBothThemes(widget, name, [] {});
    }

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
