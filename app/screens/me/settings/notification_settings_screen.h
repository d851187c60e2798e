#pragma once

#include "app/api/notification_api.h"
#include "kit/async/life_guard.h"

#include <QCoro/QCoroTask>
#include <QMap>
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
// each carrying the latest values, and go on after the screen closes; a failed save puts back what the
// service last confirmed.
// Object names: "notif-pref-<channel>", "notif-settings-load-failed", "notif-settings-save-failed",
// "notifSettingsLoading", "notifSettingsContent".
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
    bool isSaving() const { return saves_->pumping; }

signals:
    void loadEnded();
    void savesSettled();

private:
    // The values and the saves under way. Shared with the running save, which finishes sending the latest
    // values after the screen has closed: the screen promises that changes are saved right away.
    struct Saves {
        QMap<QString, bool> prefs;
        bool marketing = false;
        // What the service last confirmed: a failed save returns to it.
        QMap<QString, bool> confirmedPrefs;
        bool confirmedMarketing = false;
        bool prefsDirty = false;
        bool marketingDirty = false;
        bool pumping = false;
    };

    QCoro::Task<void> load();
    static QCoro::Task<void> pump(std::shared_ptr<Saves> saves, std::shared_ptr<NotificationApi> api,
                                  NotificationSettingsScreen* screen, kit::LifeToken alive);
    static NotificationPrefs prefsBody(const QMap<QString, bool>& prefs);
    void saveFailedBack();
    void present();

    std::shared_ptr<NotificationApi> api_;
    std::shared_ptr<Saves> saves_ = std::make_shared<Saves>();
    bool loading_ = true;
    bool loadFailed_ = false;
    bool saveFailed_ = false;
    settings::StatusStack* status_;
    QLabel* loadError_;
    QLabel* saveError_;
    QMap<QString, kit::ui::ToggleSwitch*> switches_;
    kit::LifeGuard guard_;
};

} // namespace vl
