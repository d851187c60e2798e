#pragma once

#include "kit/json/json_reader.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vl {

// One data table of the company. The service sends camel-case or snake-case keys.
struct DataTableDto {
    std::int64_t dataTableId = 0;
    QString name;
    std::optional<std::int64_t> rowCount;
    std::optional<QString> updatedAt;
    bool canWriteData = true;

    static DataTableDto fromJson(const kit::JsonReader& json);
    friend bool operator==(const DataTableDto&, const DataTableDto&) = default;
};

} // namespace vl
