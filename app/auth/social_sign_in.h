#pragma once

#include "app/api/auth_exceptions.h"
#include "app/l10n/app_localizations.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace vl {

// Native social sign-in needs the platform's account pickers; this desktop client has none, so the
// social buttons render nothing and the pickers refuse at once.
bool isNativeSocialSigninAvailable();
bool isNativeAppleSigninAvailable();

// What the sign-up wizard receives when the service asks a social identity to sign up.
struct SocialSignupArgs {
    QString signupTicket;
    QString name;
    QString email;
    bool emailVerified = false;
    std::optional<QString> tenantCompanyId;
};

struct AppleCredential {
    QString identityToken;
    QString authorizationCode;
    std::optional<QString> givenName;
    std::optional<QString> familyName;
};

class SocialSigninUnavailable : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class GoogleSigninService {
public:
    static GoogleSigninService& instance();
    // The ID token of the chosen account, or none when the member cancels.
    QCoro::Task<std::optional<QString>> pickIdToken();

private:
    bool initialised_ = false;
};

class AppleSigninService {
public:
    static AppleSigninService& instance();
    QCoro::Task<std::optional<AppleCredential>> pick(QString nonce);
};

// Owns the secure-store entry "apple_pending_name".
class AppleNameStore {
public:
    static AppleNameStore& instance();
    // Failures are ignored.
    QCoro::Task<void> clear();
};

// The member's text for a failed social step.
QString socialErrorText(const AppLocalizations& l10n, const std::exception_ptr& error);

using SocialStep = std::function<QCoro::Task<std::optional<SocialResult>>()>;
using SocialEvictConfirm = std::function<QCoro::Task<bool>(QList<EvictCandidate>)>;

// Runs a social step and resolves the session limit through the login ticket, asking at most five
// times; none when the member declined.
QCoro::Task<std::optional<SocialResult>> resolveSocialWithEvictConfirm(
    SocialStep step, SocialEvictConfirm confirm, std::optional<QString> fallbackTicket = std::nullopt);

} // namespace vl
