#pragma once

#include "app/api/permission_api.h"
#include "kit/state/notifier.h"

#include <QList>

#include <memory>

namespace vl {

class AppLocalizations;

struct PermissionState {
    QList<PermissionGroupDto> groups;
    // The service refused the list to this member (403): the screen points to the web instead.
    bool webOnly = false;
    friend bool operator==(const PermissionState&, const PermissionState&) = default;
};

// The company's permission groups, view-only.
class PermissionController : public kit::AsyncNotifier<PermissionState> {
public:
    QCoro::Task<PermissionState> build() override;
    // Loading, then the groups or the error; never throws.
    QCoro::Task<void> refresh();

private:
    QCoro::Task<PermissionState> load();
};

// The label of a permission key in the current language; an unknown key as it is.
QString permissionKeyLabel(const AppLocalizations& l10n, const QString& key);

inline const auto permissionApiProvider = kit::makeProvider<std::shared_ptr<PermissionApi>>(
    [](kit::Ref) { return permissionApi(); }, {QStringLiteral("permissionApiProvider")});

inline const auto permissionControllerProvider =
    kit::makeNotifierProvider<PermissionController>(kit::sessionScoped(QStringLiteral("permissionControllerProvider")));

} // namespace vl
