#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace vl {

// An indeterminate linear progress bar with rounded ends: a segment sweeping across a track.
class LinearProgress : public QWidget {
    Q_OBJECT
public:
    explicit LinearProgress(QWidget* parent = nullptr);
    void setColors(const QColor& bar, const QColor& track);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor bar_;
    QColor track_;
    qreal phase_ = 0;
    QVariantAnimation* sweep_;
};

} // namespace vl
