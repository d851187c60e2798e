/*
 * Builds the setters that bindText calls to show text; each captures a raw pointer, so the widget
 * must outlive its setter.
 */
#include "kit/ui/text_binding.h"

#include <QAbstractButton>
#include <QLabel>

namespace vl::kit::ui {

TextSetter labelTextSetter(QLabel* label) {
    return [label](const QString& text) { label->setText(text); };
}

TextSetter buttonTextSetter(QAbstractButton* button) {
    return [button](const QString& text) { button->setText(text); };
}

} // namespace vl::kit::ui
