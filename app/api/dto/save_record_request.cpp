/*
 * Writes a settings-form record as the JSON object to send, turning the list of name and value
 * pairs into an array of small objects.
 */
#include "app/api/dto/save_record_request.h"

#include "kit/json/json_writer.h"

#include <boost/json/array.hpp>

namespace vl {

boost::json::object SaveRecordRequest::toJson() const {
    boost::json::array entries;
    // Pairs keep their list order, and a field name entered twice is written twice, as nothing
    // here merges them.
    for (const auto& [fieldName, value] : fields)
        entries.push_back(kit::JsonObjectBuilder().set("fieldName", fieldName).set("value", value).take());
    kit::JsonObjectBuilder out;
    out.set("pageId", pageId)
        .set("widgetId", widgetId)
        .set("widgetType", widgetType)
        .set("managementCycle", managementCycle)
        .set("dataMode", dataMode)
        .setIfPresent("rowNum", rowNum)
        .set("fields", boost::json::value(std::move(entries)))
        .set("formId", formId);
    return out.take();
}

} // namespace vl
