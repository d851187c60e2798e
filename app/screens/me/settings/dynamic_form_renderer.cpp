/*
 * Keeps a column of field editors in step with the form state. An edit goes from the editor's
 * callback into state_, then render() writes values, errors and visibility back to the editors,
 * and only then is valuesChanged emitted. New inputs replace the editors as a whole, while an edit
 * only updates them.
 */
#include "app/screens/me/settings/dynamic_form_renderer.h"

#include "app/l10n/bind_text.h"
#include "app/screens/me/settings/dynamic_form_field.h"

#include <QVBoxLayout>

namespace vl {

DynamicFormRenderer::DynamicFormRenderer(std::shared_ptr<const FormDto> form,
                                         std::shared_ptr<const FormInitialValues> initial, QWidget* parent)
    : QWidget(parent), state_(std::move(form), std::move(initial)) {
    setObjectName(QStringLiteral("dynamicFormRenderer"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    build();
    // The required message follows the language.
    bindTexts(this, [this](const AppLocalizations& l) {
        // Only editors that already show an error get the new text, so a language change marks no
        // further field.
        for (auto it = fields_.begin(); it != fields_.end(); ++it)
            if (it.value()->errorText())
                it.value()->setErrorText(l.cfgRequired());
    });
}

void DynamicFormRenderer::setInputs(std::shared_ptr<const FormDto> form,
                                    std::shared_ptr<const FormInitialValues> initial) {
    if (state_.setInputs(std::move(form), std::move(initial)))
        build();
}

void DynamicFormRenderer::build() {
    // Deleting a widget also takes it out of its parent's layout, so column_ needs no clearing of
    // its own.
    for (DynamicFormField* field : std::as_const(fields_))
        delete field;
    fields_.clear();
    // Editors in field order; hidden ones stay built so a field shown again keeps its editor.
    for (const FormFieldDto& field : state_.sortedFields()) {
        // The callback captures a copy of the id, because the field reference points into the
        // state's list, which the next setInputs() replaces.
        const QString id = field.id;
        auto* widget = new DynamicFormField(
            field, state_.value(id), [this, id](const QString& value) { onFieldChanged(id, value); }, this);
        column_->addWidget(widget);
        fields_.insert(id, widget);
    }
    render();
}

void DynamicFormRenderer::onFieldChanged(const QString& fieldId, const QString& value) {
    state_.setValue(fieldId, value);
    render();
    emit valuesChanged();
}

void DynamicFormRenderer::render() {
    for (const FormFieldDto& field : state_.sortedFields()) {
        DynamicFormField* widget = fields_.value(field.id);
        if (!widget)
            continue;
        widget->setValue(state_.value(field.id));
        const auto error = state_.errors().constFind(field.id);
        widget->setErrorText(error == state_.errors().cend() ? std::nullopt : std::optional<QString>(*error));
        widget->setVisible(state_.isVisible(field));
    }
}

bool DynamicFormRenderer::validate() {
    const bool ok = state_.validate(currentLocalizations().cfgRequired());
    // Shows new messages and also clears those of fields that now pass.
    render();
    return ok;
}

} // namespace vl
