/*
 * Checks how a locale tag becomes a request language, when the Accept-Language header is added,
 * and that the service addresses are bare origins. The default locale and the base addresses are
 * shared by the whole process, so the tests change them in a limited scope and put them back.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QUrl>

#include "app/config/app_config.h"
#include "app/config/locale.h"
#include "app/config/request_language.h"

using namespace vl;

namespace {

// The destructor sets the C locale and not the one that was active before, so nesting two of these
// would not restore the outer one.
struct DefaultLocale {
    explicit DefaultLocale(const char* name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }
    ~DefaultLocale() { QLocale::setDefault(QLocale::c()); }
};

} // namespace

TEST(RequestLanguage, EnabledLanguageOfATag) {
    // Spaces and letter case are ignored and the first part of the tag decides, so "zh-Hant-TW"
    // gives zh. A longer word is not cut down: "english" does not become en.
    const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> cases = {
        {"ko_KR", "ko"},      {"  EN-us ", "en"},        {"zh-Hant-TW", "zh"}, {"ja", "ja"},
        {"fr", std::nullopt}, {"english", std::nullopt}, {"", std::nullopt},   {std::nullopt, std::nullopt},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(toEnabledRequestLanguage(input), expected) << input.value_or("<none>").toStdString();
}

TEST(RequestLanguage, FollowsTheDefaultLocale) {
    {
        DefaultLocale locale("en_US");
        kit::http::HttpHeaders headers;
        applyAcceptLanguage(headers);
        EXPECT_EQ(headers.value("Accept-Language"), QByteArray("en")) << "the bare code, no region or quality";
    }
    {
        // French is not an enabled language, so the header is left out instead of naming a
        // substitute.
        DefaultLocale locale("fr_FR");
        kit::http::HttpHeaders headers;
        applyAcceptLanguage(headers);
        EXPECT_TRUE(headers.isEmpty());
    }
    {
        // A language change applies to the next request.
        setDefaultAppLocale(QStringLiteral("ja"));
        EXPECT_EQ(currentRequestLanguage(), QStringLiteral("ja"));
        // No scope object guards this change, so the default is put back by hand.
        QLocale::setDefault(QLocale::c());
    }
}

TEST(RequestLanguage, CallersOwnHeaderWinsWhateverItsSpelling) {
    DefaultLocale locale("ko_KR");
    kit::http::HttpHeaders headers;
    // Header names match regardless of case; the single value "de" shows the caller's entry was
    // neither replaced nor joined by a second.
    headers.set("ACCEPT-LANGUAGE", "de");
    applyAcceptLanguage(headers);
    EXPECT_EQ(headers.values("accept-language"), QList<QByteArray>{"de"});
}

TEST(BaseAddresses, AreOriginsAndTheTestSeamRestoresThem) {
    const QString api = apiBaseUrl();
    for (const QString& origin : {apiBaseUrl(), webBaseUrl(), messengerBaseUrl(), torvelAiBaseUrl()}) {
        const QUrl url(origin);
        EXPECT_TRUE(url.isValid() && !url.host().isEmpty()) << origin.toStdString();
        EXPECT_TRUE(url.path().isEmpty()) << "no path or trailing slash: " << origin.toStdString();
        EXPECT_TRUE(url.scheme() == "http" || url.scheme() == "https");
    }
    // A set drops duplicates, so a size of 4 proves that no two services share an address.
    EXPECT_EQ(QSet<QString>({apiBaseUrl(), webBaseUrl(), messengerBaseUrl(), torvelAiBaseUrl()}).size(), 4);
    {
        // The third address belongs to the messenger. The override ends with this block, and the
        // check after it compares with the address read at the start.
        ScopedBaseUrlsForTesting seam(
            {"http://127.0.0.1:1", "http://127.0.0.1:2", "http://127.0.0.1:3", "http://127.0.0.1:4"});
        EXPECT_EQ(messengerBaseUrl(), "http://127.0.0.1:3");
    }
    EXPECT_EQ(apiBaseUrl(), api);
}
