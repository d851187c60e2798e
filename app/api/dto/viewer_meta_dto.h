#pragma once

#include "kit/json/json_reader.h"

#include <boost/json/object.hpp>

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace vl {

// A data table's header (a table is a "group" in the service's older vocabulary).
struct ViewerGroupDto {
    QString groupName;
    std::optional<QString> groupDescription;

    static ViewerGroupDto fromJson(const kit::JsonReader& json);
    friend bool operator==(const ViewerGroupDto&, const ViewerGroupDto&) = default;
};

// One column. Its columnId is also its field number: rows key their cells by it in decimal.
struct ViewerColumnDto {
    std::int64_t columnId = 0;
    QString columnName;
    std::int64_t columnType = 0;
    std::optional<QString> blockType;
    std::optional<boost::json::object> automation;
    std::optional<boost::json::object> setting;

    static ViewerColumnDto fromJson(const kit::JsonReader& json);
    // The automation has a "mode" that is present and not null.
    bool isAutomated() const;
    friend bool operator==(const ViewerColumnDto&, const ViewerColumnDto&) = default;
};

// A data table's meta data.
struct ViewerMetaDto {
    ViewerGroupDto group;
    QList<ViewerColumnDto> columns;
    std::optional<boost::json::object> viewerSetting;

    static ViewerMetaDto fromJson(const kit::JsonReader& json);
};

} // namespace vl
