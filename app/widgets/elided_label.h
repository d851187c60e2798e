#pragma once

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

} // namespace vl
