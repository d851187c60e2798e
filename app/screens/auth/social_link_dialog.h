#pragma once

#include "app/api/auth_exceptions.h"
#include "app/screens/auth/social_signin_buttons.h"
#include "kit/async/life_guard.h"
#include "kit/ui/modal_overlay.h"

#include <QCoroTask>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vl {

class AppLocalizations;

// Links a social identity to the existing account with the same address: the member proves the
// account with its password or, without one, with a mailed code. A successful link signs in.
class SocialLinkDialog : public kit::ui::ModalOverlay {
    Q_OBJECT
public:
    SocialLinkDialog(QWidget* context, SocialLinkRequired link, SocialSigninContext social);
    ~SocialLinkDialog() override;

    bool useCode() const { return useCode_; }
    QLineEdit* input() const { return input_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* getCodeButton() const { return getCode_; }
    QPushButton* switchButton() const { return switch_; }
    QPushButton* confirmButton() const { return confirm_; }

    void confirm();

private:
    QCoro::Task<void> runConfirm();
    void sendCode();
    void flipWay();
    void refresh();

    SocialLinkRequired link_;
    SocialSigninContext social_;
    bool useCode_;
    std::function<QString(const AppLocalizations&)> errorText_;
    QLabel* label_;
    QLineEdit* input_;
    QLabel* error_;
    QPushButton* getCode_;
    QPushButton* switch_;
    QPushButton* confirm_;
    kit::LifeGuard guard_; // last, so its tokens die first
};

// Opens the dialog over the screen and completes once it closed.
QCoro::Task<void> showSocialLinkDialog(QWidget* context, SocialLinkRequired link, SocialSigninContext social);

} // namespace vl
