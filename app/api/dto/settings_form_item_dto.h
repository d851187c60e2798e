#pragma once

#include "kit/json/json_reader.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vl {

// A settings form offered to the member.
struct SettingsFormItemDto {
    std::int64_t id = 0;
    QString formId;
    QString formName;
    std::optional<QString> icon;

    static SettingsFormItemDto fromJson(const kit::JsonReader& json);
    // The input-store key of the form's records: "settings-form:" + id.
    QString inputStoreKey() const;
    friend bool operator==(const SettingsFormItemDto&, const SettingsFormItemDto&) = default;
};

} // namespace vl
