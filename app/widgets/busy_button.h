#pragma once

#include "kit/ui/focus_ring.h"

#include <QColor>
#include <QPushButton>

namespace vl {

class ProgressRing;

// A filled button that, while busy, shows a progress ring instead of its text and cannot be pressed
// (neither by mouse nor by keyboard), so one request is never sent twice. A focused button keeps the focus
// while busy.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(QWidget* parent = nullptr);

    void setColors(const QColor& background, const QColor& foreground);
    void setRadius(int radius);
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    ProgressRing* ring() const { return ring_; }

protected:
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ProgressRing* ring_;
    QColor background_;
    QColor foreground_;
    int radius_ = 10;
    bool busy_ = false;
    bool holdFocus_ = false;
    kit::ui::FocusRing* focusRing_ = new kit::ui::FocusRing(this);
};

} // namespace vl
