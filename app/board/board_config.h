#pragma once

#include "app/api/dto/viewer_row_dto.h"

#include <boost/json/object.hpp>

#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

// Readers of a board's configuration: the widget's properties, the table's viewer setting and a row's
// setting. A key of another type counts as absent, and only the boolean true counts as true.
namespace vl {

// The board's own grid settings mark it read-only.
bool gridReadOnly(const boost::json::object& widgetProps);
// The member may edit through this board; an unknown permission counts as allowed.
bool boardCanEdit(const boost::json::object& widgetProps, std::optional<bool> writeAllowed);
// The board's title, or none when it shows none.
std::optional<QString> resolveBoardTitle(const boost::json::object& widgetProps,
                                         const std::optional<QString>& pageTitle, const QString& tableName);
// A locked or hidden row (its own state or inherited) offers no edit, delete or move.
bool isRowLocked(const ViewerRowDto& row);
// The column ids the board does not show.
QSet<std::int64_t> excludedColumnIds(const boost::json::object& widgetProps);
// The table id of the table's sub-grid, or none.
std::optional<std::int64_t> subGridTableId(const std::optional<boost::json::object>& viewerSetting);
// The column field to group rows by, or none for ungrouped rows.
std::optional<QString> rowGroupingColumn(const boost::json::object& widgetProps,
                                         const std::optional<boost::json::object>& viewerSetting);
// The group that opens first, or none.
std::optional<QString> defaultExpandedGroupValue(const boost::json::object& widgetProps,
                                                 const std::optional<boost::json::object>& viewerSetting);

} // namespace vl
