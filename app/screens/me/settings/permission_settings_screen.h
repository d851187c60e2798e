#pragma once

#include "kit/async/subscription.h"
#include "kit/models/keyed_list_model.h"
#include "kit/theme/theme_data.h"

#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class QLabel;
class QListView;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit
namespace settings {
class StatusStack;
} // namespace settings

struct PermissionGroupDto;
class AppLocalizations;

// One permission group's row, its texts in the current language.
struct PermissionGroupCell {
    qint64 id = 0;
    QString name;
    QString chip;  // "Default" or "System", else empty
    QString count; // "2 permissions"
    QStringList permissions;
    QString none; // "No permissions" when the group has none
    friend bool operator==(const PermissionGroupCell&, const PermissionGroupCell&) = default;
};

PermissionGroupCell permissionGroupCell(const PermissionGroupDto& group, const AppLocalizations& l);

using PermissionGroupModel = kit::KeyedListModel<PermissionGroupCell, qint64>;

// Paints a group as a card: name and its chip, the count, and the permissions as chips that wrap.
class PermissionGroupDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    PermissionGroupDelegate(PermissionGroupModel* model, QObject* parent);
    void setTheme(const kit::theme::ThemeData& theme) { theme_ = theme; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    PermissionGroupModel* model_;
    kit::theme::ThemeData theme_;
};

// "Permission Management" at "/me/settings/permission": the company's permission groups, view-only; a
// refused list (403) shows that permission management is on the web. A refresh keeps the rows shown
// until the new list arrives. Object names: "permissionSettingsScreen", "permissionsLoading",
// "permissionsError", "permissionsRetry", "permissionsWebOnly", "permission-admin-mode-notice",
// "permissionViewOnlyNotice", "permissionsEmpty", "permissionsList" (the scroll area), "permissionGroups"
// (the rows).
class PermissionSettingsScreen : public QWidget {
    Q_OBJECT
public:
    PermissionSettingsScreen(kit::ProviderContainer& container, std::function<void()> back, QWidget* parent = nullptr);
    ~PermissionSettingsScreen() override;

    QListView* list() const { return groups_; }
    PermissionGroupModel* model() const { return model_; }

private:
    void present();

    kit::ProviderContainer& container_;
    settings::StatusStack* status_;
    QWidget* webOnly_;
    QWidget* list_;
    QWidget* adminNotice_;
    QListView* groups_;
    PermissionGroupModel* model_;
    PermissionGroupDelegate* delegate_;
    QLabel* empty_;
    kit::Subscription permissions_;
    kit::Subscription session_;
};

} // namespace vl
