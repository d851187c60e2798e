/*
 * Checks the text catalogues, the choice of the app's language and the switching of it while
 * widgets are alive. The catalogue tests look texts up by locale and compare the finished strings,
 * and a table of saved and system locales drives resolveAppLocale. The last two tests create a
 * LocalizationScope, call setLocale on it and read back widgets whose text came from bindText. The
 * current scope is shared state: a binding made under one scope is carried on by the next.
 */
#include "app/config/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/l10n/localization_scope.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace vl;

namespace {

// A screen as screens are written: it states once which catalogue text it shows.
class RelativeLabel : public QLabel {
public:
    explicit RelativeLabel(QWidget* parent = nullptr) : QLabel(parent) {
        // Bound once in the constructor; the callback is run again on a switch, so the class needs
        // no language-change handler of its own.
        bindText(this, [](const AppLocalizations& l) { return l.relativeTimeMinutes(5); });
    }
};

} // namespace

TEST(Catalogue, EnglishPicksPluralFormsOthersHaveOne) {
    struct Case {
        const char* locale;
        qint64 n;
        QString minutes;
        QString years;
    };
    // English uses the singular for 1 only, so 0 reads "0 minutes ago". Korean keeps one form for
    // 1 and 5. Chinese has a space after the number, Japanese and Korean have none.
    const Case cases[] = {
        {"en", 1, QStringLiteral("1 minute ago"), QStringLiteral("1 year ago")},
        {"en", 5, QStringLiteral("5 minutes ago"), QStringLiteral("5 years ago")},
        {"en", 0, QStringLiteral("0 minutes ago"), QStringLiteral("0 years ago")},
        {"ko", 1, QStringLiteral("1분 전"), QStringLiteral("1년 전")},
        {"ko", 5, QStringLiteral("5분 전"), QStringLiteral("5년 전")},
        {"ja", 5, QStringLiteral("5分前"), QStringLiteral("5年前")},
        {"zh", 5, QStringLiteral("5 分钟前"), QStringLiteral("5 年前")},
    };
    for (const Case& c : cases) {
        const auto texts = lookupAppLocalizations(QLocale(QString::fromLatin1(c.locale)));
        // Shows that the lookup returned the catalogue of the language asked for and not a
        // substitute.
        EXPECT_EQ(texts->localeName, QString::fromLatin1(c.locale));
        EXPECT_EQ(texts->relativeTimeMinutes(c.n), c.minutes) << c.locale << " " << c.n;
        EXPECT_EQ(texts->relativeTimeYears(c.n), c.years) << c.locale << " " << c.n;
    }
    // The catalogues can also be built directly, without a lookup or a scope.
    EXPECT_EQ(AppLocalizationsKo().relativeTimeHours(3), QStringLiteral("3시간 전"));
    EXPECT_EQ(AppLocalizationsEn().relativeTimeDays(2), QStringLiteral("2 days ago"));
    EXPECT_EQ(AppLocalizationsJa().relativeTimeYesterday(), QStringLiteral("昨日"));
}

TEST(Catalogue, DelegateSupportsTheFourLanguagesWhateverTheRegion) {
    const auto& delegate = AppLocalizations::delegate();
    for (const char* name : {"en_US", "ja_JP", "ko_KR", "zh_TW", "zh_CN", "ko"})
        EXPECT_TRUE(delegate.isSupported(QLocale(QString::fromLatin1(name)))) << name;
    // "C" is what Qt reports when no language is set, and it counts as unsupported just like
    // French or German.
    for (const char* name : {"fr_FR", "de", "C"})
        EXPECT_FALSE(delegate.isSupported(QLocale(QString::fromLatin1(name)))) << name;
    // Loading drops the region: ko_KR gives the catalogue named ko.
    EXPECT_EQ(delegate.load(QLocale(QStringLiteral("ko_KR")))->localeName, QStringLiteral("ko"));
    EXPECT_FALSE(delegate.shouldReload(delegate));
    EXPECT_EQ(supportedAppLocales(), (QStringList{"en", "ja", "ko", "zh"}));
}

TEST(ResolveAppLocale, SavedChoiceThenSystemThenKorean) {
    // An empty optional means no choice was saved, which differs from a saved empty string; the
    // table has a row for each, and both fall through to the system locale.
    struct Case {
        std::optional<QString> saved;
        const char* system;
        const char* expected;
    };
    // Saved "fr" with system "de-DE" leaves nothing supported, so Korean is the result. " EN-us "
    // shows that spaces and letter case are ignored, "zh-Hant-TW" that a script part is accepted.
    // "english" must not pass as "en" by its first letters: with system "C" it ends at "ko".
    const Case cases[] = {
        {QStringLiteral("ja_JP"), "ko-KR", "ja"}, {QStringLiteral("fr"), "ko-KR", "ko"},
        {QStringLiteral("fr"), "de-DE", "ko"},    {std::nullopt, "en-US", "en"},
        {QStringLiteral(" EN-us "), "ja", "en"},  {QStringLiteral("zh-Hant-TW"), "en", "zh"},
        {QStringLiteral(""), "ja_JP", "ja"},      {QStringLiteral("english"), "C", "ko"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveAppLocale(c.saved, QString::fromLatin1(c.system)), QString::fromLatin1(c.expected))
            << c.saved.value_or(QStringLiteral("<none>")).toStdString() << " / " << c.system;
}

// The language switch reaches a visible widget and Qt's own component texts without rebuilding anything.
TEST(LocalizationScope, LanguageSwitchUpdatesLiveWidgetsAndQtTexts) {
    LocalizationScope scope;
    EXPECT_EQ(scope.localeCode(), QStringLiteral("ko"));
    QWidget window;
    // The layout is installed on the window, so adding the label and the buttons makes the window
    // their parent, and it deletes them.
    auto* layout = new QVBoxLayout(&window);
    auto* label = new RelativeLabel;
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    layout->addWidget(label);
    layout->addWidget(buttons);
    window.show();
    EXPECT_EQ(label->text(), QStringLiteral("5분 전"));

    QStringList announced;
    // Connected after the initial locale was checked, so the list holds only what the calls below
    // announce.
    QObject::connect(&scope, &LocalizationScope::localeChanged, [&](const QString& code) { announced << code; });

    scope.setLocale(QStringLiteral("en"));
    // Qt posts the language change to windows as an event, so the queue has to run before the
    // texts are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(label->text(), QStringLiteral("5 minutes ago"));

    scope.setLocale(QStringLiteral("ja_JP"));
    QCoreApplication::processEvents();
    EXPECT_EQ(label->text(), QStringLiteral("5分前"));
    // Looks for the word inside the button text, so a mnemonic added around it does not matter.
    EXPECT_TRUE(buttons->button(QDialogButtonBox::Cancel)->text().contains(QStringLiteral("キャンセル")))
        << buttons->button(QDialogButtonBox::Cancel)->text().toStdString();

    // An unsupported language changes nothing; the same language announces nothing.
    scope.setLocale(QStringLiteral("fr"));
    scope.setLocale(QStringLiteral("ja"));
    QCoreApplication::processEvents();
    EXPECT_EQ(label->text(), QStringLiteral("5分前"));
    // Four calls give two entries: "en", then "ja" for "ja_JP", nothing for "fr", and nothing for
    // "ja" because it is already current. The announced code is the language without its region.
    EXPECT_EQ(announced, (QStringList{"en", "ja"}));
}

// A text binding follows every switch, also of a scope made after the widget (each test makes its own),
// and ends with its widget.
TEST(BindText, FollowsTheCurrentScopeAndEndsWithItsWidget) {
    // Held by pointer so that this scope can end while the button and its binding live on.
    auto first = std::make_unique<LocalizationScope>();
    first->setLocale(QStringLiteral("en"));
    QPushButton button;
    int reads = 0;
    bindText(&button, [&reads](const AppLocalizations& l) {
        ++reads;
        return l.relativeTimeMinutes(1);
    });
    EXPECT_EQ(button.text(), QStringLiteral("1 minute ago"));

    first.reset();
    LocalizationScope second; // starts in Korean without announcing it
    // The button has to follow a scope that did not exist when it was bound.
    second.setLocale(QStringLiteral("ja"));
    EXPECT_EQ(button.text(), QStringLiteral("1分前"));

    auto label = std::make_unique<QLabel>();
    bindText(label.get(), [&reads](const AppLocalizations& l) {
        ++reads;
        return l.relativeTimeMinutes(2);
    });
    // Taken after the label was bound, so the reads made while binding are not counted.
    const int before = reads;
    label.reset();
    second.setLocale(QStringLiteral("en")); // reaches the button only: the label's binding went with it
    // Exactly one more read, the button's; a label binding still alive would make it two.
    EXPECT_EQ(reads, before + 1);
    EXPECT_EQ(button.text(), QStringLiteral("1 minute ago"));
}
