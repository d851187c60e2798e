#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace vl {

// An indeterminate circular progress indicator: a rotating arc of the given colour and stroke.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(int diameter = 20, qreal stroke = 2, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor color_ = Qt::black;
    qreal stroke_;
    int angle_ = 0;
    QVariantAnimation* spin_;
};

} // namespace vl
