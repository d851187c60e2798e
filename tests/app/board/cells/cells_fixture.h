#pragma once
// What the cell tests share: columns built in one line, the catalogue in English, both themes and the
// icon font, and a way to save what a widget looks like.

#include "app/api/dto/viewer_meta_dto.h"
#include "app/l10n/localization_scope.h"
#include "tests/support/app_look.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/icon_font.h"

#include <boost/json/parse.hpp>

#include <QApplication>
#include <QDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vl::test {

// A column of the block type, with an optional setting given as JSON text.
inline ViewerColumnDto column(const char* blockType, const char* settingJson = nullptr, std::int64_t id = 7) {
    ViewerColumnDto c;
    c.columnId = id;
    c.columnName = QString::fromLatin1(blockType);
    if (blockType)
        c.blockType = QString::fromLatin1(blockType);
    if (settingJson)
        c.setting = boost::json::parse(settingJson).as_object();
    return c;
}

inline ViewerColumnDto automated(ViewerColumnDto c) {
    c.automation = boost::json::parse(R"({"mode":"formula"})").as_object();
    return c;
}

class CellsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::loadAppLook(); }

    void SetUp() override {
        scope_ = std::make_unique<LocalizationScope>();
        scope_->setLocale(QStringLiteral("en"));
        setDark(false);
    }

    static void setDark(bool dark) { test::setDarkLook(dark); }
    static void savePng(QWidget& widget, const QString& name) { test::saveShot(widget, name); }
    static void saveBothThemes(QWidget& widget, const QString& name) { test::saveBothLooks(widget, name); }

    std::unique_ptr<LocalizationScope> scope_;
};

// Sets the process's time zone for one scope.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool had_;
    QByteArray old_;
};

} // namespace vl::test
