/*
 * Builds the JSON body for a batch of viewer changes. The static factories each fill one
 * ViewerChangeItem, the more specific ones building on forCell() or forSetting(), and the
 * request's toJson() then serializes the items in list order into a single array. A cell is
 * targeted by an object naming its column and row, a row by its bare number.
 */
#include "app/api/dto/viewer_changes_request.h"

#include "kit/json/json_writer.h"

#include <boost/json/array.hpp>

namespace vl {

ViewerChangeItem ViewerChangeItem::forCell(std::int64_t columnField, std::int64_t rowNum,
                                           boost::json::object changeInfo, std::optional<QString> widgetId) {
    ViewerChangeItem item;
    item.targetType = QStringLiteral("cell");
    item.changeType = QStringLiteral("put");
    // Column 7 of row 3 becomes {"columnId": 7, "rowNum": 3}.
    item.targetField = kit::JsonObjectBuilder().set("columnId", columnField).set("rowNum", rowNum).take();
    item.changeInfo = std::move(changeInfo);
    item.widgetId = std::move(widgetId);
    return item;
}

ViewerChangeItem ViewerChangeItem::forCellPut(std::int64_t columnField, std::int64_t rowNum, const QString& value,
                                              std::optional<QString> widgetId) {
    return forCell(columnField, rowNum, kit::JsonObjectBuilder().set("field", "cell").set("cellValue", value).take(),
                   std::move(widgetId));
}

ViewerChangeItem ViewerChangeItem::forSetting(std::int64_t rowNum) {
    ViewerChangeItem item;
    item.targetType = QStringLiteral("rowSettings");
    // changeType and changeInfo stay empty here, and toJson() sets both keys regardless, so a
    // caller fills them in before serializing.
    item.targetField = rowNum;
    return item;
}

ViewerChangeItem ViewerChangeItem::forRowDelete(std::int64_t rowNum) {
    // Starts from the row-settings item to share its target: row 5 gives targetType "rowSettings"
    // and targetField 5, with "delete" added on top.
    ViewerChangeItem item = forSetting(rowNum);
    item.changeType = QStringLiteral("delete");
    item.changeInfo = kit::JsonObjectBuilder().set("field", "rowDeleted").take();
    return item;
}

boost::json::object ViewerChangeItem::toJson() const {
    kit::JsonObjectBuilder out;
    out.set("targetType", targetType)
        .set("changeType", changeType)
        .set("targetField", targetField)
        .set("changeInfo", boost::json::value(changeInfo));
    if (widgetId)
        out.set("widgetId", *widgetId);
    return out.take();
}

boost::json::object ViewerChangesRequest::toJson() const {
    boost::json::array items;
    for (const auto& change : changes)
        items.push_back(change.toJson());
    return kit::JsonObjectBuilder().set("changes", boost::json::value(std::move(items))).take();
}

} // namespace vl
