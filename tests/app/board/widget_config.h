#pragma once
// A page widget's stored configuration, for tests of the views that read it.

#include "app/api/dto/widget_config_dto.h"

#include <boost/json/parse.hpp>

#include <cstdint>
#include <optional>

namespace vl::test {

// The widget `id` of `type` over `table`, its properties given as JSON.
inline WidgetConfigDto widgetConfig(const char* id, const char* type, const char* propsJson,
                                    std::optional<std::int64_t> table) {
    WidgetConfigDto widget;
    widget.id = QString::fromLatin1(id);
    widget.type = QString::fromLatin1(type);
    widget.properties = boost::json::parse(propsJson).as_object();
    widget.dataTableId = table;
    return widget;
}

} // namespace vl::test
