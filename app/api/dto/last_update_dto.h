#pragma once

#include "kit/json/json_reader.h"

#include <QString>

#include <optional>

namespace vl {

// One recent change of a table.
struct LastUpdateDto {
    QString columnName;
    std::optional<QString> value;
    QString updatedAt;

    static LastUpdateDto fromJson(const kit::JsonReader& json);
    friend bool operator==(const LastUpdateDto&, const LastUpdateDto&) = default;
};

} // namespace vl
