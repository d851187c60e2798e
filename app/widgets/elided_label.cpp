#include "app/widgets/elided_label.h"

#include <QEvent>

#include <algorithm>

namespace vl {

void ElidedLabel::setFullText(const QString& text) {
    full_ = text;
    setToolTip(text);
    setAccessibleName(text);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        elide();
}

bool ElidedLabel::event(QEvent* event) {
    const bool handled = QLabel::event(event);
    // A style sheet's font arrives at polish, after the text was first cut: cut it again with the final font.
    if (event->type() == QEvent::Polish || event->type() == QEvent::Show)
        elide();
    return handled;
}

void ElidedLabel::elide() {
    // The text is drawn inside the contents rectangle, which margins and indents make narrower than the label.
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(contentsRect().width(), 1));
    if (shown != text())
        setText(shown);
}

} // namespace vl
