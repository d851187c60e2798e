/*
 * Turns a form and a record's stored values into one text per field, and answers from those texts
 * which fields show, which block a save and what gets sent. rebuild() fills the values and the
 * sorted list from the inputs; after that only setValue() changes a value. Visibility is worked
 * out on each call, so it follows the latest edit.
 */
#include "app/screens/me/settings/dynamic_form_state.h"

#include "app/screens/me/settings/form_codecs.h"

#include <algorithm>

namespace vl {

// Null inputs become empty objects, so form_ and initial_ can be dereferenced without a check.
DynamicFormRendererState::DynamicFormRendererState(std::shared_ptr<const FormDto> form,
                                                   std::shared_ptr<const FormInitialValues> initial)
    : form_(form ? std::move(form) : std::make_shared<const FormDto>()),
      initial_(initial ? std::move(initial) : std::make_shared<const FormInitialValues>()) {
    rebuild();
}

bool DynamicFormRendererState::setInputs(std::shared_ptr<const FormDto> form,
                                         std::shared_ptr<const FormInitialValues> initial) {
    // Compares pointers. A null argument never equals the empty object held in its place, so
    // passing null rebuilds.
    if (form == form_ && initial == initial_)
        return false;
    form_ = form ? std::move(form) : std::make_shared<const FormDto>();
    initial_ = initial ? std::move(initial) : std::make_shared<const FormInitialValues>();
    rebuild();
    return true;
}

void DynamicFormRendererState::rebuild() {
    values_.clear();
    errors_.clear();
    // The first stored entry for the id wins, even when its text is empty; then a non-null
    // default; then empty text.
    for (const FormFieldDto& field : form_->fields) {
        std::optional<QString> stored;
        for (const auto& [key, text] : *initial_)
            if (key == field.id) {
                stored = text;
                break;
            }
        if (stored)
            values_.insert(field.id, *stored);
        else if (field.defaultValue && !field.defaultValue->is_null())
            values_.insert(field.id, formValueText(*field.defaultValue));
        else
            values_.insert(field.id, QString());
    }
    sorted_ = form_->fields;
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [](const FormFieldDto& a, const FormFieldDto& b) { return a.order < b.order; });
}

bool DynamicFormRendererState::isEditable(const FormFieldDto& field) {
    return field.type != QLatin1String("connection") && field.type != QLatin1String("image-uploader") &&
           field.type != QLatin1String("file-uploader");
}

bool DynamicFormRendererState::evalCondition(const VisibilityConditionDto& condition) const {
    // A reference to an unknown field reads as empty text, as does a condition without a value.
    const QString actual = values_.value(condition.referenceWidgetId);
    const QString expected = condition.value ? formValueText(*condition.value) : QString();
    return evaluateFormCondition(actual, condition.operator_, expected);
}

bool DynamicFormRendererState::isVisible(const FormFieldDto& field) const {
    const auto& conditions = field.visibilityConditions;
    if (conditions.isEmpty())
        return true;
    // The first condition's logic joins them all: "or" gives OR, and anything but OR means AND.
    const QString logic = conditions.first().logic.value_or(QStringLiteral("AND")).toUpper();
    if (logic == QLatin1String("OR"))
        return std::any_of(conditions.begin(), conditions.end(), [this](const auto& c) { return evalCondition(c); });
    return std::all_of(conditions.begin(), conditions.end(), [this](const auto& c) { return evalCondition(c); });
}

void DynamicFormRendererState::setValue(const QString& fieldId, const QString& value) {
    values_.insert(fieldId, value);
    errors_.remove(fieldId);
}

bool DynamicFormRendererState::validate(const QString& requiredMessage) {
    QMap<QString, QString> found;
    for (const FormFieldDto& field : sorted_) {
        // A hidden field must not block a save, since the user could not see or fill it.
        if (!isVisible(field) || !isEditable(field) || !field.required)
            continue;
        if (values_.value(field.id).trimmed().isEmpty())
            found.insert(field.id, requiredMessage);
    }
    errors_ = found;
    return found.isEmpty();
}

QList<QPair<QString, QString>> DynamicFormRendererState::collectValues() const {
    QList<QPair<QString, QString>> collected;
    // Hidden fields keep their text in values_ but are left out here; visible empty ones are sent.
    for (const FormFieldDto& field : sorted_)
        if (isVisible(field) && isEditable(field))
            collected.append({field.id, values_.value(field.id)});
    return collected;
}

} // namespace vl
