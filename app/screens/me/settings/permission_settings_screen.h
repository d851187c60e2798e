#pragma once

#include "kit/async/subscription.h"

#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit
namespace settings {
class StatusStack;
} // namespace settings

// "Permission Management" at "/me/settings/permission": the company's permission groups, view-only; a
// refused list (403) shows that permission management is on the web. Object names:
// "permissionSettingsScreen", "permissionsLoading", "permissionsError", "permissionsRetry",
// "permissionsWebOnly", "permission-admin-mode-notice", "permissionViewOnlyNotice", "permissionsEmpty",
// "permissionGroup-<id>" with "permissionGroupChip", "permissionCount" and "permissionChip" inside.
class PermissionSettingsScreen : public QWidget {
    Q_OBJECT
public:
    PermissionSettingsScreen(kit::ProviderContainer& container, std::function<void()> back, QWidget* parent = nullptr);
    ~PermissionSettingsScreen() override;

private:
    void present();

    kit::ProviderContainer& container_;
    settings::StatusStack* status_;
    QWidget* webOnly_;
    QWidget* list_;
    QWidget* adminNotice_;
    QVBoxLayout* groups_;
    QLabel* empty_;
    kit::Subscription permissions_;
    kit::Subscription session_;
};

} // namespace vl
