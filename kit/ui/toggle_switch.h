#pragma once

#include "kit/ui/focus_ring.h"

#include <QAbstractButton>
#include <QColor>

namespace vl::kit::ui {

// An on/off switch (checkable; Space toggles). Object name "toggleSwitch".
// Colours come from the theme's style sheet (qproperty-*); unset ones fall back to the palette.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QColor thumbOnColor MEMBER thumbOnColor_ NOTIFY colorsChanged)
    Q_PROPERTY(QColor thumbOffColor MEMBER thumbOffColor_ NOTIFY colorsChanged)
    Q_PROPERTY(QColor trackOnColor MEMBER trackOnColor_ NOTIFY colorsChanged)
    Q_PROPERTY(QColor trackOffColor MEMBER trackOffColor_ NOTIFY colorsChanged)
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {44, 24}; }

signals:
    void colorsChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor thumbOnColor_;
    QColor thumbOffColor_;
    QColor trackOnColor_;
    QColor trackOffColor_;
    FocusRing* focusRing_ = new FocusRing(this);
};

} // namespace vl::kit::ui
