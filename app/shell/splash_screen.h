#pragma once

#include "kit/async/clock.h"

#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

namespace vl {

class LinearProgress;
namespace kit::ui {
class Binding;
} // namespace kit::ui

// Shown while the session is restored at start-up: the product mark and name, and a status text that
// changes every 1.5 s above an indeterminate progress bar. It never navigates by itself.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStatusIntervalMs = 1500;
    static constexpr int kFadeMs = 350;

    explicit SplashScreen(QWidget* parent = nullptr);

    int statusIndex() const { return index_; }
    QString statusText() const;
    // Whether the mark image loaded (otherwise the stand-in icon is drawn).
    bool showsMarkImage() const { return !markImage_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void advance();

    kit::Timer timer_;
    int index_ = 0;
    QImage markImage_;
    QLabel* mark_;
    QLabel* name_;
    QLabel* status_;
    kit::ui::Binding* statusBinding_;
    QGraphicsOpacityEffect* fade_;
    QPropertyAnimation* fadeIn_;
    LinearProgress* progress_;
};

// The image with red, green and blue each replaced by 255 minus itself, alpha unchanged.
QImage invertedColors(const QImage& image);

} // namespace vl
