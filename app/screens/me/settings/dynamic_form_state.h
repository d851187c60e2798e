#pragma once

#include "app/api/dto/form_dto.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <memory>

namespace vl {

// A record's stored values by field id (an empty list for a new record).
using FormInitialValues = QList<QPair<QString, QString>>;

// What a settings form holds while it is edited: one text per field, which fields show, the required
// checks and the values a save sends. The editors live in `DynamicFormRenderer`.
class DynamicFormRendererState {
public:
    DynamicFormRendererState(std::shared_ptr<const FormDto> form, std::shared_ptr<const FormInitialValues> initial);

    // New inputs: values rebuilt and errors cleared when either object differs from the held one
    // (identity, not content); true when they did.
    bool setInputs(std::shared_ptr<const FormDto> form, std::shared_ptr<const FormInitialValues> initial);

    const FormDto& form() const { return *form_; }
    // The form's fields by their order (equal orders keep the form's order).
    const QList<FormFieldDto>& sortedFields() const { return sorted_; }
    QString value(const QString& fieldId) const { return values_.value(fieldId); }
    const QMap<QString, QString>& errors() const { return errors_; }
    bool isVisible(const FormFieldDto& field) const;
    static bool isEditable(const FormFieldDto& field);

    // A new text from an editor: kept, and that field's error removed.
    void setValue(const QString& fieldId, const QString& value);
    // Every visible, required, editable field must hold more than white space. Replaces the errors.
    bool validate(const QString& requiredMessage);
    // {fieldName: the field id, value: its text as typed} of every visible editable field, in field order.
    QList<QPair<QString, QString>> collectValues() const;

private:
    void rebuild();
    bool evalCondition(const VisibilityConditionDto& condition) const;

    std::shared_ptr<const FormDto> form_;
    std::shared_ptr<const FormInitialValues> initial_;
    QList<FormFieldDto> sorted_;
    QMap<QString, QString> values_;
    QMap<QString, QString> errors_;
};

} // namespace vl
