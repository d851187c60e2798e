#pragma once

#include "app/api/auth_exceptions.h"
#include "app/api/dto/auth_response_dtos.h"
#include "app/auth/auth_state.h"
#include "kit/state/notifier.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vl {

class AuthApi;

// Asked at the session limit with the sessions that would end; true signs in and ends them.
using EvictConfirmCallback = std::function<QCoro::Task<bool>(QList<EvictCandidate>)>;

// The one owner of the member's session: restores it at start, signs in and out, expires it and holds
// the member for consent. Kept for the whole process.
class AuthController : public kit::AsyncNotifier<AuthState> {
public:
    // The shortest time a restore that reaches the service takes to publish, so the splash is not a flash.
    static constexpr qint64 kMinimumRestoreMs = 2000;

    QCoro::Task<AuthState> build() override;

    // Never fails: the failure becomes the error value.
    QCoro::Task<void> signin(QString email, QString password, EvictConfirmCallback onEvictConfirm, bool rememberMe,
                             std::optional<QString> tenantCompanyId = std::nullopt);
    QCoro::Task<void> openSocialSession(SigninResponseDto answer);
    QCoro::Task<void> setExpired(std::optional<QString> reason = std::nullopt);
    QCoro::Task<void> acceptFirstLoginConsent();
    // Never fails: a failed sign-out request still signs out locally.
    QCoro::Task<void> logout();
    QCoro::Task<SendVerificationCodeResponseDto> requestVerificationCode(QString email);
    QCoro::Task<ConfirmPasswordResetResponseDto> confirmPasswordReset(QString email, QString code, QString newPassword);
    // The signed-in member's profile read again from the service, with no loading in between. False,
    // and nothing changed, when nobody (or somebody else) is signed in; throws, changing nothing, when it
    // could not be read.
    QCoro::Task<bool> reloadProfile();

private:
    AuthApi& api() const;
    QCoro::Task<AuthState> resolveAuthState();
    void markConsentRequired();
    static void applyTokens(const SigninResponseDto& answer);
    // The current AuthState when there is data.
    const AuthState* currentState() const;
};

extern const kit::NotifierProvider<AuthController> authControllerProvider;

// Signs in, asking onEvictConfirm at every session-limit answer and repeating with the chosen sessions;
// none when the member declined.
QCoro::Task<std::optional<SigninResponseDto>> signinWithEvictConfirm(AuthApi& api, EvictConfirmCallback onEvictConfirm,
                                                                     QString email, QString password, bool rememberMe,
                                                                     std::optional<QString> tenantCompanyId);

} // namespace vl
