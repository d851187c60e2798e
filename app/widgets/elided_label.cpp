/*
 * Shows text cut to the width a label has. Both labels keep the uncut string in full_ and give
 * QLabel only the cut version, so each cut starts from the whole and text comes back when the
 * label widens. New text, resizes and font or style changes lead to elide() or recut(); the latter
 * gets its lines from elidedLines(), which touches no widget.
 */
#include "app/widgets/elided_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextLayout>

#include <algorithm>

namespace vl {

void ElidedLabel::setFullText(const QString& text) {
    full_ = text;
    setToolTip(text);
    setAccessibleName(text);
    elide();
}

// Width 0 lets a layout shrink the label below its present text; QLabel's own minimum would follow
// that text and hold the label open.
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
    // Setting text can make the layout run again and resize the label, so an unchanged cut ends
    // here.
    if (shown != text())
        setText(shown);
}

QString elidedLines(const QString& text, const QFont& font, int width, int lines) {
    width = std::max(width, 1);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList shown;
    layout.beginLayout();
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last allowed line takes all the remaining text: with lines = 2 and text that fills
        // three, the second entry starts at line two and is cut to one width. A rest that fits
        // comes back without an ellipsis.
        if (i == lines - 1) {
            shown.append(QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        QString part = text.mid(line.textStart(), line.textLength());
        while (part.endsWith(QLatin1Char(' ')))
            part.chop(1);
        shown.append(part);
    }
    layout.endLayout();
    return shown.join(QLatin1Char('\n'));
}

ElidedLinesLabel::ElidedLinesLabel(int lines, QWidget* parent) : QLabel(parent), lines_(std::max(lines, 1)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidedLinesLabel::setFullText(const QString& text) {
    full_ = text;
    setToolTip(text);
    setAccessibleName(text);
    recut();
    // sizeHint() measures full_, so the layout has to be told even when the cut text stays the
    // same.
    updateGeometry();
}

QSize ElidedLinesLabel::sizeHint() const {
    // An advance of 200 with side margins of 4 asks for 209. The height is that of the text as it
    // is cut now.
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(full_) + m.left() + m.right() + 1, QLabel::sizeHint().height()};
}

QSize ElidedLinesLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidedLinesLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    recut();
}

void ElidedLinesLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        recut();
}

void ElidedLinesLabel::recut() {
    const QString shown = elidedLines(full_, font(), contentsRect().width(), lines_);
    if (shown != text())
        setText(shown);
}

} // namespace vl
