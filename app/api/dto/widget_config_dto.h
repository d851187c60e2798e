#pragma once

#include "kit/json/json_reader.h"

#include <boost/json/object.hpp>

#include <QString>

#include <cstdint>
#include <optional>

namespace vl {

// One widget placed on a page.
struct WidgetConfigDto {
    QString id;
    // The widget type the page dispatches on.
    QString type;
    boost::json::object properties;
    boost::json::object style;
    std::optional<std::int64_t> startX;
    std::optional<std::int64_t> startY;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    // "dataTableId", else the older "dataGroupId".
    std::optional<std::int64_t> dataTableId;
    // True only when "dataTableInactive" (else "dataGroupInactive") is JSON true.
    bool dataTableInactive = false;

    static WidgetConfigDto fromJson(const kit::JsonReader& json);
    friend bool operator==(const WidgetConfigDto&, const WidgetConfigDto&) = default;
};

} // namespace vl
