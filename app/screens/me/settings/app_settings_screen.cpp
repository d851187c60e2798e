#include "app/screens/me/settings/app_settings_screen.h"

#include "app/l10n/bind_text.h"
#include "app/screens/me/me_ui.h"
#include "app/screens/me/settings/settings_ui.h"
#include "app/state/theme_controller.h"
#include "app/theme/bind_style.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vl {

namespace {

constexpr ThemeMode kThemeModes[3] = {ThemeMode::Light, ThemeMode::Dark, ThemeMode::System};
const char* const kThemeNames[3] = {"light", "dark", "system"};
// The language names read the same in every language.
const char* const kLocaleCodes[4] = {"ko", "en", "ja", "zh"};
const char* const kLocaleNames[4] = {"한국어", "English", "日本語", "简体中文"};

QLabel* sectionHeader(LocalizedText text, QWidget* parent) {
    auto* label = settings::makeText(QStringLiteral("appSettingsSection"), "labelMedium", "outline", parent);
    bindText(label, std::move(text));
    label->setContentsMargins(4, 8, 4, 0);
    return label;
}

QRadioButton* radioRow(const QString& objectName, QFrame* card, QButtonGroup* group, int id) {
    auto* radio = new QRadioButton(card);
    radio->setObjectName(objectName);
    radio->setCursor(Qt::PointingHandCursor);
    radio->setMinimumHeight(44);
    kit::ui::drawFocusRing(radio);
    if (card->layout()->count() > 0)
        card->layout()->addWidget(settings::makeDivider(card));
    card->layout()->addWidget(radio);
    group->addButton(radio, id);
    return radio;
}

} // namespace

AppSettingsScreen::AppSettingsScreen(kit::ProviderContainer& container, std::function<void()> back, Shown shown,
                                     QWidget* parent)
    : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("appSettingsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new settings::SettingsPage(
        QStringLiteral("appSettings"), [](const AppLocalizations& l) { return l.cfgAppSettings(); }, std::move(back),
        this);
    page->backButton()->setVisible(shown == Shown::ownPage);
    layout->addWidget(page);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(8);

    column->addWidget(sectionHeader([](const AppLocalizations& l) { return l.cfgTheme(); }, content));
    QFrame* themeCard = settings::makeCard(QStringLiteral("themeCard"), content, 12, {16, 0, 16, 0});
    themeCard->layout()->setSpacing(0);
    auto* themeGroup = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i)
        themes_[i] = radioRow(QStringLiteral("themeOption-") + QLatin1String(kThemeNames[i]), themeCard, themeGroup, i);
    bindTexts(themeCard, [this](const AppLocalizations& l) {
        themes_[0]->setText(l.cfgThemeLight());
        themes_[1]->setText(l.cfgThemeDark());
        themes_[2]->setText(l.cfgThemeSystem());
    });
    column->addWidget(themeCard);
    // Toggled, not clicked: a choice made through the accessibility interface or the keyboard applies too.
    connect(themeGroup, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on && !presenting_)
            kit::startDetached("app_settings",
                               container_.notifier(themeControllerProvider).setThemeMode(kThemeModes[id]));
    });

    column->addWidget(sectionHeader([](const AppLocalizations& l) { return l.cfgLanguage(); }, content));
    QFrame* localeCard = settings::makeCard(QStringLiteral("localeCard"), content, 12, {16, 0, 16, 0});
    localeCard->layout()->setSpacing(0);
    auto* localeGroup = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        locales_[i] =
            radioRow(QStringLiteral("localeOption-") + QLatin1String(kLocaleCodes[i]), localeCard, localeGroup, i);
        locales_[i]->setText(QString::fromUtf8(kLocaleNames[i]));
    }
    column->addWidget(localeCard);
    connect(localeGroup, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on && !presenting_)
            kit::startDetached(
                "app_settings",
                container_.notifier(themeControllerProvider).setLocale(QString::fromLatin1(kLocaleCodes[id])));
    });

    column->addWidget(sectionHeader([](const AppLocalizations& l) { return l.cfgNotificationPrefs(); }, content));
    QFrame* noticeCard = settings::makeCard(QStringLiteral("notificationPrefsNotice"), content);
    auto* noticeRow = new QHBoxLayout;
    noticeRow->setSpacing(10);
    auto* hourglass = new QLabel(noticeCard);
    hourglass->setFixedSize(20, 20);
    bindStyle(hourglass, [hourglass](const kit::theme::ThemeData& theme) {
        hourglass->setPixmap(kit::ui::IconFont::instance().pixmap(
            QStringLiteral("hourglass"), 20, QColor::fromRgba(theme.colors.outline), hourglass->devicePixelRatioF()));
    });
    noticeRow->addWidget(hourglass, 0, Qt::AlignTop);
    auto* noticeText =
        settings::makeText(QStringLiteral("notificationPrefsNoticeText"), "bodyMedium", "onSurfaceVariant", noticeCard);
    bindText(noticeText, [](const AppLocalizations& l) { return l.cfgNotificationPrefsSoon(); });
    noticeRow->addWidget(noticeText, 1);
    static_cast<QVBoxLayout*>(noticeCard->layout())->addLayout(noticeRow);
    column->addWidget(noticeCard);
    column->addStretch(1);
    settings::styleChoiceMarks(themeCard);
    settings::styleChoiceMarks(localeCard);

    auto* scroll = me::makePageScroll(page);
    scroll->setWidget(content);
    // The column takes focus to scroll by keyboard: it is named after the screen.
    bindText(
        scroll, [](const AppLocalizations& l) { return l.cfgAppSettings(); },
        [scroll](const QString& t) { scroll->setAccessibleName(t); });
    page->body()->addWidget(scroll);

    subscription_ = container_.listen(
        themeControllerProvider,
        [this](const kit::AsyncValue<AppPrefsState>*, const kit::AsyncValue<AppPrefsState>&) { present(); }, false);
    present();
}

AppSettingsScreen::~AppSettingsScreen() = default;

void AppSettingsScreen::present() {
    std::optional<AppPrefsState> prefs;
    try {
        const auto value = container_.read(themeControllerProvider);
        if (const auto* state = value.valueOrNull(); state && !value.hasError())
            prefs = *state;
    } catch (...) {}
    // "System" and "한국어" until the choices have loaded.
    const ThemeMode mode = prefs ? prefs->themeMode : ThemeMode::System;
    presenting_ = true;
    for (int i = 0; i < 3; ++i)
        themes_[i]->setChecked(kThemeModes[i] == mode);
    const QString code = prefs && !prefs->locale.isEmpty() ? prefs->locale : QStringLiteral("ko");
    for (int i = 0; i < 4; ++i)
        locales_[i]->setChecked(code == QLatin1String(kLocaleCodes[i]));
    presenting_ = false;
}

} // namespace vl
