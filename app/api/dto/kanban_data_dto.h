#pragma once

#include "app/api/dto/viewer_row_dto.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace vl {

// One lane of a kanban view.
struct KanbanLaneDto {
    QString columnValue;
    QString label;
    std::optional<QString> color;

    friend bool operator==(const KanbanLaneDto&, const KanbanLaneDto&) = default;
};

// A table's kanban view: lanes, cards (row number and cells only) and each card's lane value.
struct KanbanDataDto {
    QList<KanbanLaneDto> lanes;
    QList<ViewerRowDto> cards;
    QHash<std::int64_t, QString> laneByRowNum;

    // Elements of "columns" and "cards" that are not objects are skipped, as are cards without a row number.
    static KanbanDataDto fromJson(const kit::JsonReader& json);
};

} // namespace vl
