/*
 * Builds the start failure screen for several contents of the preferences file and compares its
 * label with the error message in the expected language. Each case rewrites the same file, points
 * the shared store at it again and only then builds the screen, so the language comes from that
 * case's content.
 */
#include "app/l10n/localization_scope.h"
#include "app/api/error_messages.h"
#include "app/shell/main.h"
#include "kit/prefs/prefs_store.h"

#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace vl {
namespace {

// This binary runs with a German system, a language the texts do not have.
TEST(StartFailureScreen, TextsFollowTheSavedChoiceThenKoreanNeverTheSystemLocale) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::exception_ptr error = std::make_exception_ptr(std::runtime_error("boom"));
    // The last row names ja but lacks its closing brace, so it is not valid JSON and Korean is
    // expected.
    const struct {
        const char* what;
        QByteArray file;
        const char* language;
    } cases[] = {
        {"saved Japanese", "{\"locale\": \"ja\"}", "ja"},
        {"nothing saved", "{}", "ko"},
        {"saved language of another type", "{\"locale\": 5}", "ko"},
        {"unreadable file", "{\"locale\": \"ja\"", "ko"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.file);
        file.close();
        // Follows close(), which flushes the text to disk before anything reads the path.
        kit::prefs::PrefsStore::setSharedPath(path);
        std::unique_ptr<QWidget> screen(startFailureScreen(error));
        const auto* label = screen->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        const auto expected = lookupAppLocalizations(QLocale(QString::fromLatin1(c.language)));
        EXPECT_EQ(label->text(), errorMessage(*expected, error));
    }
    // Both settings are process-wide and would otherwise reach later tests.
    kit::prefs::PrefsStore::setSharedPath(QString());
    QLocale::setDefault(QLocale::c());
}

} // namespace
} // namespace vl
