#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace vl {

namespace kit::router {
class Router;
} // namespace kit::router
namespace kit::ui {
class ToggleSwitch;
} // namespace kit::ui

// The remember-me switch at the left, the forgotten-password link at the right. The link pushes the
// password reset so that going back returns to the sign-in screen.
class AuthRememberRow : public QWidget {
    Q_OBJECT
public:
    AuthRememberRow(kit::router::Router* router, bool value, std::function<void(bool)> onChanged,
                    QWidget* parent = nullptr);

    void setValue(bool value);
    bool value() const;
    kit::ui::ToggleSwitch* toggle() const { return switch_; }
    QPushButton* forgotLink() const { return forgot_; }

private:
    kit::router::Router* router_;
    kit::ui::ToggleSwitch* switch_;
    QLabel* label_;
    QPushButton* forgot_;
    std::function<void(bool)> onChanged_;
};

} // namespace vl
