#pragma once

#include "app/api/adopted_set.h"
#include "app/api/notification_api.h"
#include "kit/async/life_guard.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QSet>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QLabel;

namespace vl {

namespace kit::ui {
class ToggleSwitch;
} // namespace kit::ui
namespace settings {
class StatusStack;
} // namespace settings

// "Notifications" at "/me/settings/notification": five notification channels of the service and the
// marketing consent ("promo"), each saved the moment it is flipped. Saves go one request at a time,
// each carrying the switches as the service holds them with the flips made since, and go on after the
// screen closes. A refused save shows what the service holds; a save whose answer was lost is read back,
// and when that fails too the flip stays, said as "may have been saved", and the next save reads first.
// Object names: "notif-pref-<channel>", "notif-settings-load-failed", "notif-settings-save-failed",
// "notif-settings-may-have-saved", "notifSettingsLoading", "notifSettingsContent".
class NotificationSettingsScreen : public QWidget {
    Q_OBJECT
public:
    static inline const std::array<const char*, 5> kPrefChannels{"billing", "ops", "collab", "automation", "mail"};

    NotificationSettingsScreen(std::function<void()> back, std::shared_ptr<NotificationApi> api = {},
                               QWidget* parent = nullptr);
    ~NotificationSettingsScreen() override;

    // Resolves when the first load has ended (tests await it).
    QCoro::Task<void> loaded();
    void flip(const QString& channel, bool on);
    // Resolves once no save is running or waiting.
    QCoro::Task<void> settled();

    bool isOn(const QString& channel) const;
    bool loadFailed() const { return loadFailed_; }
    bool saveFailed() const { return saveFailed_; }
    bool mayHaveSaved() const { return mayHaveSaved_; }
    // The switch's last flip may or may not be stored: marked until the service is read again.
    bool isUnconfirmed(const QString& channel) const { return doubted_.contains(channel); }
    bool isSaving() const { return running_ > 0; }

signals:
    void loadEnded();
    void savesSettled();

private:
    using Prefs = QMap<QString, bool>;

    QCoro::Task<void> load();
    static QCoro::Task<void> save(std::shared_ptr<AdoptedSet<Prefs>> prefs, std::shared_ptr<AdoptedSet<bool>> marketing,
                                  QString channel, bool on, NotificationSettingsScreen* screen, kit::LifeToken alive);
    void saveEnded(WriteOutcome outcome, const QString& channel);
    // A set in doubt was read again: its switches show the service's values, and a flip it does not hold
    // failed.
    void doubtSettled(bool promo, WriteOutcome outcome);
    void present();

    std::shared_ptr<NotificationApi> api_;
    // Made once loaded; the saves running hold them too, and finish after the screen has closed.
    std::shared_ptr<AdoptedSet<Prefs>> prefs_;
    std::shared_ptr<AdoptedSet<bool>> marketing_;
    kit::Subscription prefsShown_;
    kit::Subscription marketingShown_;
    kit::Subscription prefsSettled_;
    kit::Subscription marketingSettled_;
    QSet<QString> doubted_; // channels whose last flip is in doubt
    int running_ = 0;
    bool loading_ = true;
    bool loadFailed_ = false;
    bool saveFailed_ = false;
    bool mayHaveSaved_ = false;
    settings::StatusStack* status_;
    QLabel* loadError_;
    QLabel* saveError_;
    QLabel* mayHaveSavedNote_;
    QMap<QString, kit::ui::ToggleSwitch*> switches_;
    kit::LifeGuard guard_;
};

} // namespace vl
