#pragma once

#include "app/api/auth_exceptions.h"
#include "app/api/dto/auth_response_dtos.h"
#include "app/auth/auth_state.h"
#include "kit/async/clock.h"
#include "kit/async/life_guard.h"
#include "kit/state/notifier.h"

#include <QCoroTask>
#include <QList>
#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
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
    // The client ends the session itself (the web application refused it): as an expiry with `reason`, and at the
    // service too while a token is held.
    QCoro::Task<void> endSession(std::optional<QString> reason);
    QCoro::Task<SendVerificationCodeResponseDto> requestVerificationCode(QString email);
    QCoro::Task<ConfirmPasswordResetResponseDto> confirmPasswordReset(QString email, QString code, QString newPassword);
    // The signed-in member's profile read again from the service, with no loading in between. False,
    // and nothing changed, when nobody (or somebody else) is signed in; throws, changing nothing, when it
    // could not be read.
    QCoro::Task<bool> reloadProfile();
    // A change of the signed-in member's `field` (the member `memberId`) that may or may not be stored: the session
    // shows `value`, marked, until the profile is read again, which is tried from now on until it succeeds.
    void showUnconfirmed(std::int64_t memberId, ProfileField field, QString value);
    // The value of `field` that the profile showed not stored has been offered again: it is no longer held.
    void dismissNotStored(ProfileField field);
    // Reads the profile again now when a change is still unconfirmed (a screen that shows it opened); a failure
    // leaves the marks and the tries to come.
    void confirmProfile();

private:
    AuthApi& api() const;
    QCoro::Task<AuthState> resolveAuthState();
    // Every sign-out goes here: what the member started hands over first, then the service is told (`atService`),
    // the tokens go and the signed-out state is published; `keepEarlier` leaves an earlier sign-out's reason.
    QCoro::Task<void> signOut(std::optional<QString> reason, bool atService, bool keepEarlier);
    void markConsentRequired();
    static void applyTokens(const SigninResponseDto& answer);
    // The current AuthState when there is data.
    const AuthState* currentState() const;
    QCoro::Task<void> readUnconfirmed();
    void confirmLater();

    // The next try at reading an unconfirmed profile again, and the pause before the one after it.
    std::unique_ptr<kit::Timer> confirmTimer_;
    qint64 confirmPauseMs_ = 0;
    // The value each unconfirmed field held before the change: read back unchanged, the change was not stored.
    QHash<ProfileField, QString> unconfirmedFrom_;
    // Set while a read runs, to the build it runs in.
    std::optional<kit::LifeToken> confirming_;
};

extern const kit::NotifierProvider<AuthController> authControllerProvider;

// Signs in, asking onEvictConfirm at every session-limit answer and repeating with the chosen sessions;
// none when the member declined.
QCoro::Task<std::optional<SigninResponseDto>> signinWithEvictConfirm(AuthApi& api, EvictConfirmCallback onEvictConfirm,
                                                                     QString email, QString password, bool rememberMe,
                                                                     std::optional<QString> tenantCompanyId);

} // namespace vl
