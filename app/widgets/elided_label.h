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
    bool event(QEvent* event) override;

private:
    void elide();
    QString full_;
};

// `text` laid out in `font` at `width`, broken anywhere (paths have no blanks), kept to at most `lines`
// lines joined by "\n"; the last one ends in an ellipsis when text is left over.
QString elidedLines(const QString& text, const QFont& font, int width, int lines);

// Text cut to at most a number of lines at the label's width, the last one ending in an ellipsis; the
// whole text is its tooltip and accessible name. It asks for the width of the whole text on one line and
// makes do with any width it gets.
class ElidedLinesLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLinesLabel(int lines, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void recut();
    int lines_;
    QString full_;
};

} // namespace vl
