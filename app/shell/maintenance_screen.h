#pragma once

#include "app/auth/signin_session.h"

#include <QWidget>

#include <memory>

class QLabel;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

class BusyButton;

// Shown when the session restore could not reach the service; its retry runs the restore again.
// It never navigates: the router moves on once the session value changes.
class MaintenanceScreen : public QWidget {
    Q_OBJECT
public:
    explicit MaintenanceScreen(kit::ProviderContainer& container, QWidget* parent = nullptr);
    explicit MaintenanceScreen(std::shared_ptr<SigninSession> session, QWidget* parent = nullptr);

    BusyButton* retryButton() const { return retry_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh(const SigninSession::Value& value);

    std::shared_ptr<SigninSession> session_;
    kit::Subscription subscription_;
    QLabel* icon_;
    QLabel* message_;
    BusyButton* retry_;
};

} // namespace vl
