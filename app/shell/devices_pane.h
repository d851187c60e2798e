#pragma once

#include "app/api/session_api.h"
#include "kit/async/async_value.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"
#include "kit/models/keyed_list_model.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_data.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>

class QListView;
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

// One row of the devices list.
struct DeviceCell {
    QString id;
    QString title;
    std::optional<QDateTime> lastSeen;
    bool current = false;
    bool mobile = false;
    friend bool operator==(const DeviceCell&, const DeviceCell&) = default;
};

DeviceCell deviceCellFor(const DeviceSessionDto& session);
// The row's "Last active ..." line; empty without a last-seen time.
QString deviceSubtitle(const DeviceCell& cell);

using DeviceListModel = kit::KeyedListModel<DeviceCell, QString>;

// Paints a device row: icon, name, last activity, the "This device" badge or the sign-out action;
// a click on that action reports the row's session.
class DeviceCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    DeviceCellDelegate(DeviceListModel* model, QObject* parent);
    void setTheme(const kit::theme::ThemeData& theme) { theme_ = theme; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where the sign-out action sits in a row drawn at option.rect (below its divider).
    QRect signOutRect(const QStyleOptionViewItem& option) const;

signals:
    void signOutClicked(const QString& sessionId);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    DeviceListModel* model_;
    kit::theme::ThemeData theme_;
};

// The security pane: the signed-in devices, signing one of them out, and signing out everywhere.
// Object names: "devicesList", "devicesRows" (the list view, one row per session; Enter, a click on
// "Sign out" or the context menu signs a row out), "devicesLoading", "devicesError", "devicesRetry",
// "devicesSignOutEverywhere".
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

    QListView* list() const { return list_; }
    DeviceListModel* model() const { return model_; }

private:
    void present(const kit::AsyncValue<QList<DeviceSessionDto>>& value);
    void showFace(QWidget* face);
    void askRevoke(int row);

    kit::ProviderContainer& container_;
    std::function<QCoro::Task<void>()> signOut_;
    kit::ui::SettingsPane* pane_;
    QVBoxLayout* listLayout_;
    QWidget* rowsFace_ = nullptr;
    QListView* list_ = nullptr;
    DeviceListModel* model_ = nullptr;
    DeviceCellDelegate* delegate_ = nullptr;
    QWidget* listFace_ = nullptr;
    kit::Subscription subscription_;
    kit::LifeGuard guard_;
};

} // namespace vl
