/*
 * Shows a page of notification switches and saves each flip at once. The constructor builds the
 * page and starts load(), which asks the service for the channel preferences and the marketing
 * consent and wraps each answer in a shared set that does the writing. flip() starts a detached
 * save() on these sets; saveEnded() and doubtSettled() turn the outcomes into flags and doubted
 * channels, and present() redraws the page from that state. Until a load has succeeded both sets
 * are null and flips are refused. Code that resumes after an await checks the life token before it
 * touches the screen.
 */
#include "app/screens/me/settings/notification_settings_screen.h"

#include "app/api/error_messages.h"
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

// The one switch that is not in kPrefChannels: it selects the marketing consent set instead of the
// preference map.
const QString kPromo = QStringLiteral("promo");

// Texts of one switch row; a null subtitle leaves the second line empty.
struct ChannelText {
    const char* channel;
    LocalizedText title;
    LocalizedText subtitle;
};

// The order here is the order of the rows. The channel strings become the keys of switches_ and
// the arguments of flip(), so apart from promo each must be in kPrefChannels too: prefsBody()
// leaves other names out of the request.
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

// Walks the table and not the map, so the request has a fixed order, sends a channel the map lacks
// as on, and drops keys outside the table.
NotificationPrefs prefsBody(const QMap<QString, bool>& prefs) {
    NotificationPrefs body;
    for (const char* channel : NotificationSettingsScreen::kPrefChannels)
        body.append({QString::fromLatin1(channel), prefs.value(QString::fromLatin1(channel), true)});
    return body;
}

// Every channel of the table, a missing one as on.
QMap<QString, bool> allChannels(const NotificationPrefs& answered) {
    // Starts with all channels on and lets the answer override them. An answer of mail off plus a
    // channel unknown to the table gives five entries, with only mail off.
    QMap<QString, bool> prefs;
    for (const char* channel : NotificationSettingsScreen::kPrefChannels)
        prefs.insert(QString::fromLatin1(channel), true);
    for (const auto& [channel, on] : answered)
        if (prefs.contains(channel))
            prefs.insert(channel, on);
    return prefs;
}

// Holds the api by value, so the coroutine frame keeps it alive during the await even when the
// screen is gone. Filling up the answer gives a later read the same keys as the first load.
QCoro::Task<QMap<QString, bool>> readPrefs(std::shared_ptr<NotificationApi> api) {
    auto getting = api->getPrefs();
    const NotificationPrefs answered = co_await std::move(getting);
    co_return allChannels(answered);
}

// Sends the whole map, not the one switch that changed, so the map has to be built on what the
// service holds.
QCoro::Task<void> writePrefs(std::shared_ptr<NotificationApi> api, QMap<QString, bool> prefs) {
    auto putting = api->putPrefs(prefsBody(prefs));
    co_await std::move(putting);
}

QCoro::Task<bool> readMarketing(std::shared_ptr<NotificationApi> api) {
    auto getting = api->getMarketingConsent();
    co_return co_await std::move(getting);
}

QCoro::Task<void> writeMarketing(std::shared_ptr<NotificationApi> api, bool agreed) {
    auto putting = api->putMarketingConsent(agreed);
    co_await std::move(putting);
}

} // namespace

// A null api falls back to notificationApi(). The widgets come before load() because a QCoro task
// runs at once up to its first suspension, and load() ends in present(), which uses them all.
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
    // This line and the two after it are built once; present() only shows or hides them.
    loadError_ = settings::makeText(QStringLiteral("notif-settings-load-failed"), "bodySmall", "error", content);
    bindText(loadError_, [](const AppLocalizations& l) { return l.cfgNotifLoadFailed(); });
    column->addWidget(loadError_);
    saveError_ = settings::makeText(QStringLiteral("notif-settings-save-failed"), "bodySmall", "error", content);
    bindText(saveError_, [](const AppLocalizations& l) { return l.cfgNotifSaveFailed(); });
    column->addWidget(saveError_);
    mayHaveSavedNote_ =
        settings::makeText(QStringLiteral("notif-settings-may-have-saved"), "bodySmall", "outline", content);
    bindText(mayHaveSavedNote_, [](const AppLocalizations& l) { return l.cfgMayHaveSaved(); });
    column->addWidget(mayHaveSavedNote_);

    auto* group = new kit::ui::SettingsGroup(content);
    for (const ChannelText& text : channelTexts()) {
        const QString channel = QString::fromLatin1(text.channel);
        kit::ui::ToggleSwitch* toggle = group->addSwitchRow(QString());
        toggle->setObjectName(QStringLiteral("notif-pref-") + channel);
        toggle->setCheckable(true);
        // If the switch does not sit directly in a SettingsRow, the cast gives null and only the
        // accessible name is set.
        auto* row = qobject_cast<kit::ui::SettingsRow*>(toggle->parentWidget());
        // The text functions are captured as copies, because the vector behind the loop is gone
        // when the loop ends.
        bindTexts(toggle, [toggle, row, title = text.title, subtitle = text.subtitle](const AppLocalizations& l) {
            toggle->setAccessibleName(title(l));
            if (row) {
                row->setTitle(title(l));
                row->setSubtitle(subtitle ? subtitle(l) : QString());
            }
        });
        // clicked() is not emitted by setChecked(), so present() can set the switches without
        // starting a save.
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

// Reads both values in turn and makes the sets only when both answers came. If the preferences
// arrive and the consent call then throws, the preferences are dropped too and the screen keeps
// its defaults.
QCoro::Task<void> NotificationSettingsScreen::load() {
    // Token and api are copied into the frame before the first await, since the screen may be
    // destroyed while the calls run.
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
    // Cleared after a failure as well, or present() would stay in the loading state.
    loading_ = false;
    if (failed) {
        // The defaults stay: every preference on, promotions off.
        loadFailed_ = true;
    } else {
        // The callbacks capture the api and not the screen, so a write can still finish after the
        // screen has closed.
        AdoptedSet<Prefs>::Io prefsIo;
        prefsIo.area = QStringLiteral("notification_settings");
        prefsIo.read = [api] { return readPrefs(api); };
        prefsIo.write = [api](Prefs value) { return writePrefs(api, std::move(value)); };
        prefs_ = AdoptedSet<Prefs>::create(std::move(prefsIo), allChannels(prefs));
        AdoptedSet<bool>::Io marketingIo;
        marketingIo.area = QStringLiteral("notification_settings");
        marketingIo.read = [api] { return readMarketing(api); };
        marketingIo.write = [api](bool agreed) { return writeMarketing(api, agreed); };
        marketing_ = AdoptedSet<bool>::create(std::move(marketingIo), marketing);
        prefsShown_ = prefs_->listen([this] { present(); });
        marketingShown_ = marketing_->listen([this] { present(); });
        // Both sets report to one handler; the bool tells it which of them was settled.
        prefsSettled_ = prefs_->listenSettled([this](WriteOutcome outcome) { doubtSettled(false, outcome); });
        marketingSettled_ = marketing_->listenSettled([this](WriteOutcome outcome) { doubtSettled(true, outcome); });
    }
    // Drawn before the signal, so whoever awaits loaded() finds the switches up to date.
    present();
    emit loadEnded();
}

// The flag is tested first, because waiting for a signal that was already emitted would never end.
QCoro::Task<void> NotificationSettingsScreen::loaded() {
    if (!loading_)
        co_return;
    co_await qCoro(this, &NotificationSettingsScreen::loadEnded);
}

// With two saves running, the first to end takes the count from 2 to 1 and emits nothing; the
// second reaches 0 and wakes the waiter.
QCoro::Task<void> NotificationSettingsScreen::settled() {
    if (running_ == 0)
        co_return;
    co_await qCoro(this, &NotificationSettingsScreen::savesSettled);
}

// Without a set promo reads as off and the other channels as on; present() relies on this after a
// failed load.
bool NotificationSettingsScreen::isOn(const QString& channel) const {
    if (channel == kPromo)
        return marketing_ ? marketing_->shown() : false;
    return prefs_ ? prefs_->shown().value(channel, true) : true;
}

// A clicked switch has already toggled itself, so after a failed load the refusal calls present()
// to put it back to isOn(). During loading that call only keeps the loading view.
void NotificationSettingsScreen::flip(const QString& channel, bool on) {
    if (loading_ || loadFailed_ || !prefs_ || !marketing_) {
        present();
        return;
    }
    // Clears the messages of earlier saves but leaves doubted_ alone, so marks on single switches
    // stay until an outcome removes them.
    saveFailed_ = false;
    mayHaveSaved_ = false;
    // Counted before the start, as save() may finish without suspending and saveEnded() would then
    // bring the count below zero.
    ++running_;
    kit::startDetached("notification_settings", save(prefs_, marketing_, channel, on, this, guard_.token()));
    present();
}

// Static, with all it needs as arguments: the shared pointers keep the sets alive until the write
// ends, and the screen pointer is used only once the token has been checked.
QCoro::Task<void> NotificationSettingsScreen::save(std::shared_ptr<AdoptedSet<Prefs>> prefs,
                                                   std::shared_ptr<AdoptedSet<bool>> marketing, QString channel,
                                                   bool on, NotificationSettingsScreen* screen, kit::LifeToken alive) {
    // Each flip is applied to the switches as the service holds them when its save goes out, so a save
    // never carries back a value the service changed meanwhile.
    std::exception_ptr failure;
    try {
        if (channel == kPromo) {
            AdoptedSet<bool>::Change change{[on](const bool&) { return on; }, {}};
            auto changing = marketing->change(std::move(change));
            co_await std::move(changing);
        } else {
            // The first function copies the held map and replaces one key, so other switches keep
            // their held values: billing on and mail off, with mail flipped on, gives both on. The
            // second tells whether a held map already has this flip, counting a missing key as on.
            AdoptedSet<Prefs>::Change change{
                [channel, on](const Prefs& held) {
                    Prefs next = held;
                    next.insert(channel, on);
                    return next;
                },
                [channel, on](const Prefs& held) { return held.value(channel, true) == on; }};
            auto changing = prefs->change(std::move(change));
            co_await std::move(changing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The pointer is still null when nothing was thrown, so success is classified here along with
    // the failures.
    const WriteOutcome outcome = writeOutcomeOf(failure);
    // Logged before the life check, so a save that outlives the screen still leaves its trace.
    if (outcome == WriteOutcome::unknown)
        qWarning().noquote() << "[notification_settings] save outcome unknown (kept):" << failureDiagnostic(failure);
    else if (outcome == WriteOutcome::failed)
        qWarning().noquote() << "[notification_settings] save failure (rolled back):" << failureDiagnostic(failure);
    if (alive)
        screen->saveEnded(outcome, channel);
}

// A success clears neither flag: with two saves running, the failure of the first stays on the
// page when the second goes through.
void NotificationSettingsScreen::saveEnded(WriteOutcome outcome, const QString& channel) {
    --running_;
    if (outcome == WriteOutcome::failed)
        saveFailed_ = true;
    else if (outcome == WriteOutcome::unknown)
        mayHaveSaved_ = true;
    // A definite answer, a refusal included, ends the doubt about this channel.
    if (outcome == WriteOutcome::unknown)
        doubted_.insert(channel);
    else
        doubted_.remove(channel);
    present();
    if (running_ == 0)
        emit savesSettled();
}

void NotificationSettingsScreen::doubtSettled(bool promo, WriteOutcome outcome) {
    // The comparison picks the side: true drops only the promo mark, false drops the marks of the
    // other channels and keeps promo.
    doubted_.removeIf([promo](const QString& channel) { return (channel == kPromo) == promo; });
    if (outcome == WriteOutcome::failed)
        saveFailed_ = true;
    // Worked out anew instead of cleared, so the note stays while the other set still has a
    // doubted channel.
    mayHaveSaved_ = !doubted_.isEmpty();
    present();
}

void NotificationSettingsScreen::present() {
    if (loading_) {
        status_->showLoading();
        return;
    }
    loadError_->setVisible(loadFailed_);
    saveError_->setVisible(saveFailed_);
    // A failed save takes precedence, so the two messages are not shown together.
    mayHaveSavedNote_->setVisible(mayHaveSaved_ && !saveFailed_);
    const QString unconfirmed = currentLocalizations().cfgMayHaveSaved();
    for (auto it = switches_.begin(); it != switches_.end(); ++it) {
        it.value()->setChecked(isOn(it.key()));
        it.value()->setEnabled(!loadFailed_);
        const bool marked = doubted_.contains(it.key());
        it.value()->setProperty("unconfirmed", marked);
        it.value()->setToolTip(marked ? unconfirmed : QString());
        it.value()->setAccessibleDescription(marked ? unconfirmed : QString());
    }
    // A failed load ends here as well: the page shows its error line above disabled switches that
    // hold the defaults.
    status_->showData();
}

} // namespace vl
