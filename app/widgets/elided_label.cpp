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

void ElidedLabel::elide() {
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(width(), 1));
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

namespace {

// Recuts its label's text whenever the label's width or font changes.
class LineElider : public QObject {
public:
    LineElider(QLabel* label, int lines) : QObject(label), label_(label), lines_(lines) {
        label->installEventFilter(this);
    }
    void setText(const QString& text) {
        full_ = text;
        label_->setToolTip(text);
        label_->setAccessibleName(text);
        recut();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == label_ && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange ||
                                  event->type() == QEvent::StyleChange))
            recut();
        return false;
    }

private:
    void recut() {
        const QString shown = elidedLines(full_, label_->font(), label_->contentsRect().width(), lines_);
        if (shown != label_->text())
            label_->setText(shown);
    }

    QLabel* label_;
    int lines_;
    QString full_;
};

} // namespace

void setElidedLines(QLabel* label, const QString& text, int lines) {
    LineElider* elider = nullptr;
    for (QObject* child : label->children())
        if (auto* found = dynamic_cast<LineElider*>(child))
            elider = found;
    if (!elider) {
        label->setWordWrap(false);
        label->setTextFormat(Qt::PlainText);
        QSizePolicy policy = label->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        label->setSizePolicy(policy);
        label->setMinimumWidth(0);
        elider = new LineElider(label, lines);
    }
    elider->setText(text);
}

} // namespace vl
