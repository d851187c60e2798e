#pragma once

#include "app/notifications/notification_controller.h"

#include <QList>
#include <QScrollArea>

#include <map>

class QPushButton;

namespace vl {

// The inbox's filter chips in one horizontally scrolling row: each shows its filter's label and count,
// the selected one filled. Object names "inboxChip-all", "inboxChip-approval", "inboxChip-data".
class FilterChipBar final : public QScrollArea {
    Q_OBJECT
public:
    explicit FilterChipBar(QWidget* parent = nullptr);

    // Shows the chips of `shown` with the state's counts and checks the state's filter.
    void present(const QList<NotificationFilter>& shown, const NotificationListState& state);
    QPushButton* chip(NotificationFilter filter) const { return chips_.at(filter); }

signals:
    void filterChosen(NotificationFilter filter);

private:
    std::map<NotificationFilter, QPushButton*> chips_;
};

} // namespace vl
