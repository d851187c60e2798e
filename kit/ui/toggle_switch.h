#pragma once

#include <QAbstractButton>

namespace vl::kit::ui {

// An on/off switch (checkable; Space toggles). Object name "toggleSwitch".
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {44, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vl::kit::ui
