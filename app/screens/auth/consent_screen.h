#pragma once

#include "app/screens/auth/auth_step_page.h"
#include "app/screens/auth/auth_flow_services.h"
#include "kit/async/life_guard.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

class AuthCheckRow;
class BusyButton;

// Holds a signed-in member whose consent is required until they agree to the three terms or sign out.
// It has no way back: the route table leaves it once the session no longer asks for consent.
class ConsentScreen : public AuthScreen {
    Q_OBJECT
public:
    explicit ConsentScreen(kit::ProviderContainer& container, QWidget* parent = nullptr);
    explicit ConsentScreen(std::shared_ptr<AuthFlowServices> services, QWidget* parent = nullptr);
    ~ConsentScreen() override;

    bool isBusy() const { return busy_; }
    void submit();
    void openDocument(const QString& path);

private:
    QCoro::Task<void> runSubmit();
    QCoro::Task<void> runOpen(QString path);
    void refresh();
    void restyle();

    std::shared_ptr<AuthFlowServices> services_;
    kit::Subscription subscription_;
    bool terms_ = false;
    bool privacy_ = false;
    bool age_ = false;
    bool busy_ = false;
    QLabel* notice_;
    QLabel* title_;
    AuthCheckRow* all_;
    AuthCheckRow* termsRow_;
    AuthCheckRow* privacyRow_;
    AuthCheckRow* ageRow_;
    QPushButton* termsLink_;
    QPushButton* privacyLink_;
    BusyButton* submit_;
    QPushButton* logout_;
    QWidget* divider_;
    kit::LifeGuard guard_; // last, so its tokens die first
};

} // namespace vl
