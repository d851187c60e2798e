#pragma once

#include "app/notifications/notification_controller.h"
#include "app/util/route_context.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"

#include <QDateTime>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>

#include <functional>

class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QTimer;
class QToolButton;

namespace vl {

class FilterChipBar;
class InboxListModel;
class NotificationCellDelegate;
class PullToRefresh;

// The inbox tab: title with mark-all-read and delete-read, the FilterChipBar, then the
// notifications of the selected filter under Today and Earlier. Object names "inboxScreen",
// "inboxLoading", "inboxError", "inboxRetry", "inboxMarkAll", "inboxMore", "inboxChip-all",
// "inboxChip-approval", "inboxChip-data", "inboxList", "inboxEmpty".
class InboxScreen : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    InboxScreen(kit::ProviderContainer& container, RouterSlot router, QWidget* parent = nullptr);
    ~InboxScreen() override;

    // Tests drive the day boundary with their own clock and zone.
    void setClock(Clock clock, QTimeZone zone);

    QListView* list() const { return list_; }
    InboxListModel* model() const { return model_; }
    // Runs what a tap on the row does.
    void openRow(int row);
    QCoro::Task<void> markAllRead();
    QCoro::Task<void> deleteRead();

private:
    void present(const kit::AsyncValue<NotificationListState>& value);
    void showBody(const NotificationListState& state);
    void rebuildRows();
    void updateChips(const NotificationListState& state);
    QList<NotificationFilter> shownFilters() const;
    void scheduleMidnight();
    void fitList();
    void navigate(const QString& location);
    void snack(const QString& text);
    NotificationController& controller() const;

    kit::ProviderContainer& container_;
    RouterSlot router_;
    Clock clock_;
    QTimeZone zone_;
    QStackedLayout* faces_ = nullptr;
    QWidget* loadingFace_ = nullptr;
    QWidget* errorFace_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* bodyFace_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    PullToRefresh* pull_ = nullptr;
    QToolButton* markAll_ = nullptr;
    QToolButton* more_ = nullptr;
    FilterChipBar* chipBar_ = nullptr;
    QListView* list_ = nullptr;
    InboxListModel* model_ = nullptr;
    NotificationCellDelegate* delegate_ = nullptr;
    QWidget* empty_ = nullptr;
    QTimer* midnight_ = nullptr;
    std::optional<NotificationListState> shown_;
    kit::Subscription notifications_;
    kit::Subscription auth_;
    kit::LifeGuard guard_;
};

} // namespace vl
