/*
 * Shows settings in two columns: a fixed list of category buttons on the left and the pane of the
 * selected category on the right. The constructor makes one button per entry of kCategories and
 * then selects General. A click goes to select(), which marks the button, discards the old pane,
 * has buildPane() make a new one and recolours the icons. The panes reach the outside through
 * WideSettingsActions, for which appSettingsActions() supplies sign-out, the folder picker and
 * navigation. The container is held by reference and has to outlive the screen.
 */
#include "app/shell/wide_settings_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/shell/devices_pane.h"
#include "app/shell/wide_settings_panes.h"
#include "app/auth/auth_controller.h"
#include "app/theme/bind_style.h"
#include "kit/state/provider_container.h"
#include "kit/ui/accessible_tab.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

namespace {

// The label is a member pointer, so the button's binding can ask whichever localization it is
// given for the text.
struct CategoryInfo {
    SettingsCategory category;
    const char* name;
    const char* icon;
    QString (AppLocalizations::*label)() const;
};

// The order here is the order on screen. categories_ is filled in the same order, and the code
// below relies on categories_[i] belonging to kCategories[i]. A new entry also needs its case in
// buildPane().
const CategoryInfo kCategories[] = {
    {SettingsCategory::General, "general", "sliders-horizontal", &AppLocalizations::settingsGeneral},
    {SettingsCategory::Chat, "chat", "message-circle", &AppLocalizations::settingsChat},
    {SettingsCategory::Display, "display", "palette", &AppLocalizations::settingsDisplay},
    {SettingsCategory::Notifications, "notifications", "bell", &AppLocalizations::settingsNotifications},
    {SettingsCategory::Security, "security", "shield", &AppLocalizations::settingsSecurity},
    {SettingsCategory::Version, "version", "info", &AppLocalizations::settingsAbout},
};

} // namespace

WideSettingsScreen::WideSettingsScreen(kit::ProviderContainer& container, WideSettingsActions actions, QWidget* parent)
    : QWidget(parent), container_(container), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("wideSettingsScreen"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* side = new QFrame(this);
    side->setObjectName(QStringLiteral("settingsCategories"));
    side->setFixedWidth(240);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(12, 0, 12, 12);
    column->setSpacing(2);
    auto* title = kit::ui::makePlainLabel({}, side);
    title->setObjectName(QStringLiteral("settingsPaneTitle"));
    title->setProperty("textRole", "titleLarge");
    title->setMinimumHeight(56);
    bindText(title, [](const AppLocalizations& l) { return l.settingsTitle(); });
    column->addWidget(title);
    for (const auto& info : kCategories) {
        // The divider goes in before the button, which sets Version apart from the entries above
        // it. It is not added to categories_, so the shared index stays right.
        if (info.category == SettingsCategory::Version) {
            auto* divider = new QFrame(side);
            divider->setObjectName(QStringLiteral("settingsDivider"));
            divider->setFixedHeight(1);
            column->addSpacing(4);
            column->addWidget(divider);
            column->addSpacing(4);
        }
        auto* button = new QPushButton(side);
        button->setObjectName(QStringLiteral("settingsCategory-") + QString::fromLatin1(info.name));
        // A click on the button already selected would uncheck it; select() runs after that and
        // checks it again.
        button->setCheckable(true);
        kit::ui::announceAsTab(button);
        button->setMinimumHeight(40);
        button->setIconSize(QSize(20, 20));
        new kit::ui::FocusRing(button);
        const auto label = info.label;
        bindText(button, [label](const AppLocalizations& l) { return (l.*label)(); });
        const auto category = info.category;
        // Uses clicked, not toggled, so the setChecked() calls in select() do not lead back into
        // it.
        connect(button, &QPushButton::clicked, this, [this, category] { select(category); });
        categories_.push_back(button);
        column->addWidget(button);
    }
    column->addStretch(1);
    layout->addWidget(side);

    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("settingsVerticalDivider"));
    divider->setFixedWidth(1);
    layout->addWidget(divider);

    holder_ = new QWidget(this);
    holder_->setObjectName(QStringLiteral("settingsPaneHolder"));
    auto* holderLayout = new QVBoxLayout(holder_);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(holder_, 1);

    // Bound once the buttons and the holder exist, because the callback reaches into both. Icons
    // are handled here as well as in select(): they are drawn in a fixed colour, which a style
    // sheet's color rule does not change.
    bindStyle(this, [this, side, divider](const kit::theme::ThemeData& theme) {
        const auto& c = theme.colors;
        // name() gives the colour as #rrggbb and drops the alpha part, so 0xff336699 becomes
        // "#336699".
        auto hex = [](QRgb rgb) { return QColor::fromRgba(rgb).name(); };
        side->setStyleSheet(QStringLiteral("#settingsCategories { background: %1; }"
                                           "#settingsCategories QPushButton { text-align: left; padding: 0 12px; "
                                           "border: none; border-radius: 10px;"
                                           " background: transparent; color: %2; }"
                                           "#settingsCategories QPushButton:checked { background: %3; color: %4; }"
                                           "#settingsDivider { background: %5; }")
                                .arg(hex(c.surface), hex(c.onSurface), hex(c.secondaryContainer),
                                     hex(c.onSecondaryContainer), hex(c.outlineVariant)));
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(hex(c.outlineVariant)));
        for (std::size_t i = 0; i < categories_.size(); ++i) {
            const bool on = kCategories[i].category == selected_;
            categories_[i]->setIcon(
                kit::ui::IconFont::instance().icon(QString::fromLatin1(kCategories[i].icon),
                                                   QColor::fromRgba(on ? c.onSecondaryContainer : c.onSurface), 20));
        }
        // The object name in the selector keeps this background on the holder; a bare rule would
        // pass down to the widgets of the pane.
        holder_->setStyleSheet(
            QStringLiteral("#settingsPaneHolder { background: %1; }").arg(hex(c.surfaceContainerLowest)));
    });
    // Has to come last, since select() needs the buttons and the holder's layout.
    select(SettingsCategory::General);
}

WideSettingsScreen::~WideSettingsScreen() = default;

// Selecting the current category again also rebuilds its pane, so unsaved state held only in its
// widgets is lost.
void WideSettingsScreen::select(SettingsCategory category) {
    selected_ = category;
    for (std::size_t i = 0; i < categories_.size(); ++i)
        categories_[i]->setChecked(kCategories[i].category == category);
    // Each selection builds a fresh pane.
    if (pane_) {
        // deleteLater() leaves the old pane in place until control returns to the event loop.
        // Hiding it at once keeps it from sharing the holder with the new pane until then.
        pane_->hide();
        pane_->deleteLater();
    }
    pane_ = buildPane(category);
    // setParent() leaves a widget hidden, which is why show() has to follow below.
    pane_->setParent(holder_);
    holder_->layout()->addWidget(pane_);
    pane_->show();
    // Icons follow the selection.
    const auto& theme = kit::theme::ThemeManager::instance().current();
    // A change of selection does not run the style callback, so its colour rule is repeated here:
    // the selected icon takes onSecondaryContainer, the others onSurface.
    for (std::size_t i = 0; i < categories_.size(); ++i) {
        const bool on = kCategories[i].category == selected_;
        categories_[i]->setIcon(kit::ui::IconFont::instance().icon(
            QString::fromLatin1(kCategories[i].icon),
            QColor::fromRgba(on ? theme.colors.onSecondaryContainer : theme.colors.onSurface), 20));
    }
}

// The returned pane has no parent yet; select() takes it over.
QWidget* WideSettingsScreen::buildPane(SettingsCategory category) {
    switch (category) {
    case SettingsCategory::General:
        return buildGeneralPane(container_, actions_);
    case SettingsCategory::Chat:
        return buildChatPane(container_, actions_);
    case SettingsCategory::Display:
        return buildDisplayPane(container_);
    case SettingsCategory::Notifications:
        return buildNotificationsPane(actions_);
    case SettingsCategory::Security:
        return new DevicesPane(container_, actions_.signOut);
    case SettingsCategory::Version:
        return buildAboutPane();
    }
    // Reached only by a value outside the cases above, which falls back to General so that
    // select() gets a widget and not null.
    return buildGeneralPane(container_, actions_);
}

WideSettingsActions appSettingsActions(kit::ProviderContainer& container, std::function<void(const QString&)> push) {
    WideSettingsActions actions;
    // Hands on the task from logout() without being a coroutine itself, so nothing in the lambda
    // has to survive the wait.
    actions.signOut = [&container]() -> QCoro::Task<void> {
        return container.notifier(authControllerProvider).logout();
    };
    actions.pickFolder = [](QWidget* parent, const QString& start) -> std::optional<QString> {
        // The call blocks until the dialog is closed.
        const QString chosen = QFileDialog::getExistingDirectory(parent, {}, start);
        // A cancelled dialog gives an empty string. It is turned into nullopt, which the Chat pane
        // takes as no change; an empty path would be written as the folder.
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    };
    actions.push = std::move(push);
    return actions;
}

} // namespace vl
