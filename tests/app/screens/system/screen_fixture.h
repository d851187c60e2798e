#pragma once
// What every screen test needs: the catalogue in English, both app themes, the icon font, the screen
// assets, and a way to save what a screen looks like.

#include "app/l10n/localization_scope.h"
#include "app/screens/system/screen_assets.h"
#include "app/theme/app_theme.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/icon_font.h"

#include <QApplication>
#include <QDir>
#include <QWidget>
#include <gtest/gtest.h>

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
        if (out.isEmpty()) return;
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

    std::unique_ptr<LocalizationScope> scope_;
};

} // namespace vl::test
