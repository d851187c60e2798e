#pragma once

#include "app/api/dto/widget_config_dto.h"
#include "app/screens/board/charts/chart_data.h"
#include "app/screens/board/charts/chart_frame.h"
#include "app/screens/board/charts/chart_view.h"
#include "app/screens/board/charts/member_metrics.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"

#include <QWidget>

#include <exception>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace vl::charts {

// One figure slot of a member chart: a column and how its figure is shown.
struct MemberChartSlot {
    std::int64_t columnField = 0;
    std::optional<QString> displayMode;
};

// "selectedUserIds": the numeric entries, truncated to integers, in order.
QList<std::int64_t> selectedUserIdsOf(const ChartConfig& config);
// "columnSlots": of the first three entries, the maps whose "columnField" is a number.
QList<MemberChartSlot> memberChartSlotsOf(const ChartConfig& config);

// One member's card: avatar and name, then one line per figure (column name, figure).
class MemberCard : public QWidget {
    Q_OBJECT
public:
    MemberCard(const UserListItemDto& member, QList<std::pair<QString, QString>> figures, const ChartWidgetFrame& frame,
               QWidget* parent = nullptr);
    QString nameText() const;

private:
    QLabel* name_;
};

// The page widget "memberChart": one card per selected member with up to three figures over the rows of a
// table that name the member.
class MemberChartView : public ChartViewBase {
    Q_OBJECT
public:
    MemberChartView(kit::ProviderContainer& container, WidgetConfigDto widget, ChartWidgetFrame frame = {},
                    QWidget* parent = nullptr);

    // Starts a load; Retry also fetches the member directory again.
    void load() override;

protected:
    void loaded(std::optional<ChartTable> table, std::exception_ptr failure) override;

private:
    void rebuild();
    void showMemberFailure(const std::exception_ptr& error);

    // None while pending or without a table.
    std::optional<ChartTable> table_;
    std::exception_ptr loadError_;
    bool loading_ = false;
    kit::Subscription directory_;
    bool watchingDirectory_ = false;
};

QWidget* makeMemberChartView(kit::ProviderContainer& container, const WidgetConfigDto& widget,
                             const ChartWidgetFrame& frame = {});

} // namespace vl::charts
