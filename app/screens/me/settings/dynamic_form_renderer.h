#pragma once

#include "app/screens/me/settings/dynamic_form_state.h"

#include <QMap>
#include <QWidget>

class QVBoxLayout;

namespace vl {

class DynamicFormField;

// A settings form as editors: one `DynamicFormField` per visible field, in field order. A change shows
// or hides other fields at once; editors keep their own state while their field stays in the form.
// Object name "dynamicFormRenderer".
class DynamicFormRenderer : public QWidget {
    Q_OBJECT
public:
    DynamicFormRenderer(std::shared_ptr<const FormDto> form, std::shared_ptr<const FormInitialValues> initial,
                        QWidget* parent = nullptr);

    // Rebuilt only when either object differs from the held one; the same objects keep the user's edits.
    void setInputs(std::shared_ptr<const FormDto> form, std::shared_ptr<const FormInitialValues> initial);

    const DynamicFormRendererState& state() const { return state_; }
    // Required checks; the messages show under the editors.
    bool validate();
    QList<QPair<QString, QString>> collectValues() const { return state_.collectValues(); }
    DynamicFormField* fieldWidget(const QString& fieldId) const { return fields_.value(fieldId); }

signals:
    void valuesChanged();

private:
    void build();
    void onFieldChanged(const QString& fieldId, const QString& value);
    void render();

    DynamicFormRendererState state_;
    QVBoxLayout* column_;
    QMap<QString, DynamicFormField*> fields_;
};

} // namespace vl
