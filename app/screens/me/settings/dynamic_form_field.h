#pragma once

#include "app/api/dto/form_dto.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace vl {

namespace formfield {
class Editor;
} // namespace formfield

// The editor of one settings-form field, chosen by its type. Every value is text: "true"/"false" for
// checkboxes and switches, the option value for radios and single dropdowns, the multi-select codec for
// chips, "yyyy-MM-dd" for dates and "start~end" for ranges. Types this client does not edit show a
// notice that the field is entered on the web. Object name: "formField-<field id>"; the editor inside
// is "formEditor-<field id>".
class DynamicFormField : public QWidget {
    Q_OBJECT
public:
    using ChangeCallback = std::function<void(const QString&)>;

    DynamicFormField(const FormFieldDto& field, const QString& value, ChangeCallback onChanged,
                     QWidget* parent = nullptr);

    const FormFieldDto& field() const { return field_; }
    // A value from outside (the form reloaded); the editor follows when it differs.
    void setValue(const QString& value);
    void setErrorText(const std::optional<QString>& error);
    std::optional<QString> errorText() const { return error_; }
    // The widget that takes keyboard focus first.
    QWidget* focusTarget() const;

private:
    FormFieldDto field_;
    formfield::Editor* editor_;
    std::optional<QString> error_;
};

} // namespace vl
