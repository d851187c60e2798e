#pragma once

#include "app/api/dto/kanban_data_dto.h"
#include "app/screens/board/boards/board_frame.h"

#include <QAbstractButton>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QSet>

#include <optional>

namespace vl::boards {

// One lane as the board shows it.
struct KanbanLaneDef {
    QString key;   // tells lanes apart; "" for the unclassified lane
    QString title; // as written
    std::optional<QString> color;
    QString storedValue; // written into the lane column of a card moved here
    friend bool operator==(const KanbanLaneDef&, const KanbanLaneDef&) = default;
};

// The columns a card shows.
struct KanbanCardAreas {
    std::optional<std::int64_t> titleColumn;
    QList<std::int64_t> bodyColumns;
    friend bool operator==(const KanbanCardAreas&, const KanbanCardAreas&) = default;
};

struct KanbanLane {
    KanbanLaneDef lane;
    QList<ViewerRowDto> cards;
};

// The lanes the board defines ("kanbanColumns"), or none when it leaves them to the service.
std::optional<QList<KanbanLaneDef>> definedLanes(const boost::json::object& props);
// The key of the first defined lane whose trimmed title or stored value is the trimmed value; "" for none.
QString resolveLaneKey(const QString& value, const QList<KanbanLaneDef>& lanes);
// "kanbanCardAreas", else the first two visible columns that are not the row id.
KanbanCardAreas cardAreasOf(const boost::json::object& props, const QList<ViewerColumnDto>& visibleColumns);
// The lanes in display order with their cards: the defined lanes (and, when some card fits none, the
// unclassified lane last), else the service's lanes.
QList<KanbanLane> kanbanLanes(const KanbanDataDto& data, const std::optional<QList<KanbanLaneDef>>& defined,
                              std::int64_t laneColumn, const QString& unclassified);

// The page widget "kanbanBoard": a table's rows as cards in lanes of one column's values; lanes fold,
// and a writer moves a card to another lane by holding it.
class KanbanBoardView : public BoardState {
    Q_OBJECT
public:
    KanbanBoardView(kit::ProviderContainer& container, WidgetConfigDto widget, std::optional<QString> pageTitle,
                    BoardServices services = {}, QWidget* parent = nullptr);

    const std::optional<KanbanDataDto>& data() const { return data_; }
    const QSet<QString>& collapsedLanes() const { return collapsed_; }
    QList<KanbanLane> lanes() const;
    void toggleLane(const QString& key);
    // Asks for the target lane in a sheet, saves it and reloads; a refusal shows a snack bar.
    QCoro::Task<void> move(ViewerRowDto row, QList<KanbanLaneDef> targets);
    // The saving step alone, for a chosen lane.
    QCoro::Task<void> moveTo(ViewerRowDto row, KanbanLaneDef lane);

protected:
    QCoro::Task<void> loadRows(std::uint64_t generation) override;
    QWidget* buildBody() override;
    bool updateBody(QWidget* shown) override;

private:
    // A lane's header and the card column under it.
    struct LaneParts {
        QPointer<QAbstractButton> header;
        QPointer<QWidget> cards;
    };

    std::optional<std::int64_t> laneColumn() const;
    bool showsBody() const;
    void fillBody(QWidget* body);

    std::optional<KanbanDataDto> data_;
    QSet<QString> collapsed_;
    QHash<QString, LaneParts> laneParts_;
    QPointer<QLabel> hint_;
};

QWidget* makeKanbanBoardView(kit::ProviderContainer& container, const WidgetConfigDto& widget,
                             const std::optional<QString>& pageTitle);

} // namespace vl::boards
