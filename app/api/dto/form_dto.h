#pragma once

#include "kit/json/json_reader.h"

#include <boost/json/value.hpp>

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace vl {

// One choice of a select field.
struct SelectOptionDto {
    QString label;
    QString value;

    static SelectOptionDto fromJson(const kit::JsonReader& json);
    friend bool operator==(const SelectOptionDto&, const SelectOptionDto&) = default;
};

// A rule that shows a field depending on another field's value.
struct VisibilityConditionDto {
    QString referenceWidgetId;
    QString operator_ = QStringLiteral("==");
    std::optional<boost::json::value> value;
    std::optional<QString> logic;

    static VisibilityConditionDto fromJson(const kit::JsonReader& json);
    friend bool operator==(const VisibilityConditionDto&, const VisibilityConditionDto&) = default;
};

// A field's link to a data table; read for its shape, nothing kept.
struct ConnectionConfigDto {
    static ConnectionConfigDto fromJson(const kit::JsonReader& json);
};

// One field of a form.
struct FormFieldDto {
    QString id;
    QString name;
    std::optional<QString> label;
    QString type = QStringLiteral("text-input");
    std::int64_t order = 0;
    bool required = false;
    std::optional<QString> placeholder;
    // As received.
    std::optional<boost::json::value> defaultValue;
    QList<SelectOptionDto> options;
    QList<VisibilityConditionDto> visibilityConditions;
    bool showInList = false;

    static FormFieldDto fromJson(const kit::JsonReader& json);
    friend bool operator==(const FormFieldDto&, const FormFieldDto&) = default;
};

// A form definition of the form builder.
struct FormDto {
    QString name;
    QList<FormFieldDto> fields;

    static FormDto fromJson(const kit::JsonReader& json);
};

} // namespace vl
