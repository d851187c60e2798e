/*
 * Sets the plain-text format before the text, so markup characters in it show literally.
 */
#include "kit/ui/plain_label.h"

namespace vl::kit::ui {

QLabel* makePlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setText(text);
    return label;
}

} // namespace vl::kit::ui
