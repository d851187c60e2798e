#include "app/screens/me/settings/notification_settings_screen.h"

#include "app/l10n/bind_text.h"
#include "app/screens/me/me_ui.h"
#include "app/screens/me/settings/settings_ui.h"
#include "app/theme/bind_style.h"
#include "kit/async/detached.h"
#include "kit/ui/settings_pane.h"
#include "kit/ui/toggle_switch.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vl {

namespace {

const QString kPromo = QStringLiteral("promo");

struct ChannelText {
    const char* channel;
    LocalizedText title;
    LocalizedText subtitle;
};

std::vector<ChannelText> channelTexts() {
    return {
        {"billing", [](const AppLocalizations& l) { return l.cfgNotifBilling(); }, nullptr},
        {"ops", [](const AppLocalizations& l) { return l.cfgNotifOps(); }, nullptr},
        {"collab", [](const AppLocalizations& l) { return l.cfgNotifCollab(); }, nullptr},
        {"automation", [](const AppLocalizations& l) { return l.cfgNotifAutomation(); }, nullptr},
        {"mail", [](const AppLocalizations& l) { return l.cfgNotifMail(); }, nullptr},
        {"promo", [](const AppLocalizations& l) { return l.cfgNotifPromo(); },
         [](const AppLocalizations& l) { return l.cfgNotifPromoSubtitle(); }},
    };
}

} // namespace

NotificationSettingsScreen::NotificationSettingsScreen(std::function<void()> back, std::shared_ptr<NotificationApi> api,
                                                       QWidget* parent)
    : QWidget(parent), api_(api ? std::move(api) : notificationApi()) {
    setObjectName(QStringLiteral("notificationSettingsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new settings::SettingsPage(
        QStringLiteral("notifSettings"), [](const AppLocalizations& l) { return l.cfgNotifications(); },
        std::move(back), this);
    layout->addWidget(page);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("notifSettingsContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(8);
    auto* caption = settings::makeText(QStringLiteral("notifSettingsCaption"), "labelMedium", "outline", content);
    bindText(caption, [](const AppLocalizations& l) { return l.cfgNotifCaption(); });
    column->addWidget(caption);
    loadError_ = settings::makeText(QStringLiteral("notif-settings-load-failed"), "bodySmall", "error", content);
    bindText(loadError_, [](const AppLocalizations& l) { return l.cfgNotifLoadFailed(); });
    column->addWidget(loadError_);
    saveError_ = settings::makeText(QStringLiteral("notif-settings-save-failed"), "bodySmall", "error", content);
    bindText(saveError_, [](const AppLocalizations& l) { return l.cfgNotifSaveFailed(); });
    column->addWidget(saveError_);

    auto* group = new kit::ui::SettingsGroup(content);
    for (const ChannelText& text : channelTexts()) {
        const QString channel = QString::fromLatin1(text.channel);
        kit::ui::ToggleSwitch* toggle = group->addSwitchRow(QString());
        toggle->setObjectName(QStringLiteral("notif-pref-") + channel);
        toggle->setCheckable(true);
        auto* row = qobject_cast<kit::ui::SettingsRow*>(toggle->parentWidget());
        bindTexts(toggle, [toggle, row, title = text.title, subtitle = text.subtitle](const AppLocalizations& l) {
            toggle->setAccessibleName(title(l));
            if (row) {
                row->setTitle(title(l));
                row->setSubtitle(subtitle ? subtitle(l) : QString());
            }
        });
        connect(toggle, &QAbstractButton::clicked, this, [this, channel](bool checked) { flip(channel, checked); });
        switches_.insert(channel, toggle);
    }
    column->addWidget(group);
    auto* note = settings::makeText(QStringLiteral("notifSettingsNote"), "bodySmall", "outline", content);
    bindText(note, [](const AppLocalizations& l) { return l.cfgNotifSavedNote(); });
    column->addWidget(note);
    column->addStretch(1);
    auto* scroll = me::makePageScroll(nullptr);
    scroll->setWidget(content);
    status_ = new settings::StatusStack(QStringLiteral("notifSettings"), scroll, nullptr, page);
    page->body()->addWidget(status_);
    present();
    kit::startDetached("notification_settings", load());
}

NotificationSettingsScreen::~NotificationSettingsScreen() = default;

QCoro::Task<void> NotificationSettingsScreen::load() {
    const kit::LifeToken alive = guard_.token();
    const std::shared_ptr<NotificationApi> api = api_;
    bool failed = false;
    NotificationPrefs prefs;
    bool marketing = false;
    try {
        auto gettingPrefs = api->getPrefs();
        NotificationPrefs answered = co_await std::move(gettingPrefs);
        prefs = answered;
        auto gettingConsent = api->getMarketingConsent();
        const bool agreed = co_await std::move(gettingConsent);
        marketing = agreed;
    } catch (const std::exception& error) {
        failed = true;
        qWarning().noquote() << "[notification_settings] load failure:" << error.what();
    } catch (...) {
        failed = true;
        qWarning().noquote() << "[notification_settings] load failure";
    }
    if (!alive)
        co_return;
    loading_ = false;
    if (failed) {
        // The defaults stay: every preference on, promotions off.
        loadFailed_ = true;
    } else {
        for (const auto& [channel, on] : prefs)
            saves_->prefs.insert(channel, on);
        saves_->marketing = marketing;
        saves_->confirmedPrefs = saves_->prefs;
        saves_->confirmedMarketing = saves_->marketing;
    }
    present();
    emit loadEnded();
}

QCoro::Task<void> NotificationSettingsScreen::loaded() {
    if (!loading_)
        co_return;
    co_await qCoro(this, &NotificationSettingsScreen::loadEnded);
}

QCoro::Task<void> NotificationSettingsScreen::settled() {
    if (!saves_->pumping)
        co_return;
    co_await qCoro(this, &NotificationSettingsScreen::savesSettled);
}

bool NotificationSettingsScreen::isOn(const QString& channel) const {
    if (channel == kPromo)
        return saves_->marketing;
    return saves_->prefs.value(channel, true);
}

void NotificationSettingsScreen::flip(const QString& channel, bool on) {
    if (loading_ || loadFailed_) {
        present();
        return;
    }
    saveFailed_ = false;
    if (channel == kPromo) {
        saves_->marketing = on;
        saves_->marketingDirty = true;
    } else {
        saves_->prefs.insert(channel, on);
        saves_->prefsDirty = true;
    }
    present();
    if (!saves_->pumping)
        kit::startDetached("notification_settings", pump(saves_, api_, this, guard_.token()));
}

NotificationPrefs NotificationSettingsScreen::prefsBody(const QMap<QString, bool>& prefs) {
    NotificationPrefs body;
    for (const char* channel : kPrefChannels)
        body.append({QString::fromLatin1(channel), prefs.value(QString::fromLatin1(channel), true)});
    return body;
}

QCoro::Task<void> NotificationSettingsScreen::pump(std::shared_ptr<Saves> saves, std::shared_ptr<NotificationApi> api,
                                                   NotificationSettingsScreen* screen, kit::LifeToken alive) {
    saves->pumping = true;
    // One request at a time; each one carries the values as they are when it starts. The screen may close
    // meanwhile: what it left waiting is still sent, only nothing is shown any more.
    while (saves->prefsDirty || saves->marketingDirty) {
        const bool prefsTurn = saves->prefsDirty;
        std::exception_ptr failure;
        QMap<QString, bool> sentPrefs;
        bool sentMarketing = false;
        try {
            if (prefsTurn) {
                saves->prefsDirty = false;
                sentPrefs = saves->prefs;
                auto putting = api->putPrefs(prefsBody(sentPrefs));
                co_await std::move(putting);
            } else {
                saves->marketingDirty = false;
                sentMarketing = saves->marketing;
                auto putting = api->putMarketingConsent(sentMarketing);
                co_await std::move(putting);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            if (prefsTurn)
                saves->confirmedPrefs = sentPrefs;
            else
                saves->confirmedMarketing = sentMarketing;
            continue;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            qWarning().noquote() << "[notification_settings] save failure (rolled back):" << error.what();
        } catch (...) {
            qWarning().noquote() << "[notification_settings] save failure (rolled back)";
        }
        // Back to what the service holds; flips of that kind made meanwhile went with it.
        if (prefsTurn) {
            saves->prefs = saves->confirmedPrefs;
            saves->prefsDirty = false;
        } else {
            saves->marketing = saves->confirmedMarketing;
            saves->marketingDirty = false;
        }
        if (alive)
            screen->saveFailedBack();
    }
    saves->pumping = false;
    if (alive)
        emit screen->savesSettled();
}

void NotificationSettingsScreen::saveFailedBack() {
    saveFailed_ = true;
    present();
}

void NotificationSettingsScreen::present() {
    if (loading_) {
        status_->showLoading();
        return;
    }
    loadError_->setVisible(loadFailed_);
    saveError_->setVisible(saveFailed_);
    for (auto it = switches_.begin(); it != switches_.end(); ++it) {
        it.value()->setChecked(isOn(it.key()));
        it.value()->setEnabled(!loadFailed_);
    }
    status_->showData();
}

} // namespace vl
