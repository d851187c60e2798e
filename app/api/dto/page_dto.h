#pragma once

#include "kit/json/json_reader.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vl {

// One page of the company's page tree.
struct PageDto {
    QString id;
    QString name;
    std::optional<QString> description;
    std::optional<QString> parentId;
    // An icon name.
    std::optional<QString> icon;
    std::int64_t order = 0;
    bool isActive = true;
    bool isVisible = true;
    bool defaultExpanded = false;
    // A folder-like entry that expands and collapses instead of opening.
    bool isSelectorBox = false;
    std::optional<QString> accessLevel;
    QString updatedAt;

    static PageDto fromJson(const kit::JsonReader& json);
    friend bool operator==(const PageDto&, const PageDto&) = default;
};

} // namespace vl
