#pragma once

#include "kit/json/json_reader.h"

#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>

namespace vl {

// One stored record of the member; its fields by name, as text, in the order received.
struct FormRecordDto {
    std::int64_t rowNum = 0;
    QList<QPair<QString, QString>> fields;

    static FormRecordDto fromJson(const kit::JsonReader& json);
    // The field's text, or "" when the record has no such field.
    QString field(const QString& name) const;
    friend bool operator==(const FormRecordDto&, const FormRecordDto&) = default;
};

// The member's records of one form.
struct FormRecordHistoryDto {
    std::int64_t tableId = 0;
    QList<FormRecordDto> items;

    static FormRecordHistoryDto fromJson(const kit::JsonReader& json);
};

} // namespace vl
