#pragma once

#include "app/api/dto/viewer_cells.h"
#include "kit/json/json_reader.h"

#include <boost/json/object.hpp>

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace vl {

// One row; immutable once built, so a changed row is a new object (withCells).
struct ViewerRowDto {
    std::int64_t rowNum = 0;
    std::optional<std::int64_t> dataRowId;
    ViewerCells cells;
    std::optional<boost::json::object> formulaMeta;
    std::optional<boost::json::object> setting;

    // "cells" must be an object here; its values are taken in their text form, null as "".
    static ViewerRowDto fromJson(const kit::JsonReader& json);
    // The same, sharing the cell keys of the rows read before with the same reader.
    static ViewerRowDto fromJson(const kit::JsonReader& json, ViewerCellsReader& cells);
    // formulaMeta's member for the column field is an object whose "calcStatus" is "cannot_compute".
    bool isCannotCompute(std::int64_t columnField) const;
    ViewerRowDto withCells(ViewerCells replaced) const;
    friend bool operator==(const ViewerRowDto&, const ViewerRowDto&) = default;
};

// A page of rows.
struct ViewerRowsDto {
    QList<ViewerRowDto> rows;
    std::int64_t totalRows = 0;

    static ViewerRowsDto fromJson(const kit::JsonReader& json);
};

// The rows of one value of the grouping column.
struct ViewerRowGroupDto {
    QString groupValue;
    QString groupLabel;
    std::int64_t rowCount = 0;
    // Elements that are not objects are skipped.
    QList<ViewerRowDto> rows;

    static ViewerRowGroupDto fromJson(const kit::JsonReader& json);
};

// Rows grouped by one column; group elements that are not objects are skipped.
struct ViewerGroupedRowsDto {
    QList<ViewerRowGroupDto> groups;
    std::int64_t totalRows = 0;

    static ViewerGroupedRowsDto fromJson(const kit::JsonReader& json);
};

} // namespace vl
