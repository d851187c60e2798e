#pragma once

#include "app/api/session_api.h"
#include "kit/async/async_value.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"
#include "kit/state/provider_container.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace vl {

namespace kit::ui {
class SettingsGroup;
class SettingsPane;
} // namespace kit::ui

inline const auto sessionApiProvider = kit::makeProvider<std::shared_ptr<SessionApi>>(
    [](kit::Ref) { return vl::sessionApi(); }, {QStringLiteral("sessionApiProvider")});

// The member's signed-in devices, loaded afresh each time a pane starts watching.
extern const kit::Provider<kit::AsyncValue<QList<DeviceSessionDto>>> deviceSessionsProvider;

// The security pane: the signed-in devices, signing one of them out, and signing out everywhere.
// Object names: "devicesList", "devicesLoading", "devicesError", "devicesRetry", "deviceRow" (one per
// session, its "sessionId" property set), "deviceThisBadge", "deviceSignOut", "devicesSignOutEverywhere".
class DevicesPane : public QWidget {
    Q_OBJECT
public:
    // `signOut` ends this client's session (the session controller's sign-out).
    DevicesPane(kit::ProviderContainer& container, std::function<QCoro::Task<void>()> signOut,
                QWidget* parent = nullptr);
    ~DevicesPane() override;

    // Resolve when the work a button started has ended (tests).
    QCoro::Task<void> revoke(QString sessionId);
    QCoro::Task<void> signOutEverywhere();

private:
    void present(const kit::AsyncValue<QList<DeviceSessionDto>>& value);
    QWidget* makeRow(const DeviceSessionDto& session);

    kit::ProviderContainer& container_;
    std::function<QCoro::Task<void>()> signOut_;
    kit::ui::SettingsPane* pane_;
    QVBoxLayout* listLayout_;
    QWidget* listFace_ = nullptr;
    kit::Subscription subscription_;
    kit::LifeGuard guard_;
};

} // namespace vl
