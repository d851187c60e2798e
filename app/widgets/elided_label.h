#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

namespace vl {

// One line of text cut with an ellipsis at the label's width; the whole text is its tooltip and
// accessible name.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();
    QString full_;
};

// `text` laid out in `font` at `width`, broken anywhere (paths have no blanks), kept to at most `lines`
// lines joined by "\n"; the last one ends in an ellipsis when text is left over.
QString elidedLines(const QString& text, const QFont& font, int width, int lines);

// Keeps the label showing `text` in at most `lines` lines at its current width, recut on every resize and
// font change; the whole text is its tooltip and accessible name. The label's own width no longer follows
// its text, so a long text cannot widen the layout around it.
void setElidedLines(QLabel* label, const QString& text, int lines);

} // namespace vl
