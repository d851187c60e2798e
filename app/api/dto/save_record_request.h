#pragma once

#include <boost/json/object.hpp>

#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <optional>

namespace vl {

// A settings-form record to save in the input store.
struct SaveRecordRequest {
    QString pageId = QStringLiteral("settings");
    // The form's input-store key ("settings-form:" + entry id).
    QString widgetId;
    QString widgetType = QStringLiteral("user-form");
    QString managementCycle = QStringLiteral("none");
    QString dataMode = QStringLiteral("individual");
    // The record being edited; none for a new one.
    std::optional<std::int64_t> rowNum;
    // Field id and entered value, one per entered field.
    QList<QPair<QString, QString>> fields;
    QString formId;

    // Members in wire order; "rowNum" only when set, each field as {"fieldName", "value"}.
    boost::json::object toJson() const;
};

} // namespace vl
