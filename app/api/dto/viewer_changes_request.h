#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace vl {

// One change of a batch: a cell put or a row-settings change.
struct ViewerChangeItem {
    QString targetType;
    QString changeType;
    boost::json::value targetField;
    boost::json::object changeInfo;
    std::optional<QString> widgetId;

    // A cell put with the given change information.
    static ViewerChangeItem forCell(std::int64_t columnField, std::int64_t rowNum, boost::json::object changeInfo,
                                    std::optional<QString> widgetId);
    // A cell put of a text value: changeInfo {"field": "cell", "cellValue": value}.
    static ViewerChangeItem forCellPut(std::int64_t columnField, std::int64_t rowNum, const QString& value,
                                       std::optional<QString> widgetId = std::nullopt);
    // A row-settings change of the row, without change type and information.
    static ViewerChangeItem forSetting(std::int64_t rowNum);
    static ViewerChangeItem forRowDelete(std::int64_t rowNum);

    // "targetType", "changeType", "targetField", "changeInfo", then "widgetId" only when set.
    boost::json::object toJson() const;
    friend bool operator==(const ViewerChangeItem&, const ViewerChangeItem&) = default;
};

// One batch of changes, applied in list order.
struct ViewerChangesRequest {
    QList<ViewerChangeItem> changes;

    // {"changes": [...]}
    boost::json::object toJson() const;
};

} // namespace vl
