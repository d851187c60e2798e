/*
 * Builds the signed-out and signed-in session values and copies one with another consent flag.
 */
#include "app/auth/auth_state.h"

namespace vl {

AuthState AuthState::signedOutState(std::optional<QString> reason) {
    AuthState state;
    state.reason = std::move(reason);
    return state;
}

AuthState AuthState::signedIn(const SigninResponseDto& answer) {
    AuthState state;
    state.user = answer.user;
    state.account = answer.account;
    state.companyId = answer.account.companyId;
    state.isAuthenticated = true;
    state.consentRequired = answer.user.consentRequired;
    state.consentReason = answer.user.consentReason;
    return state;
}

AuthState AuthState::copyWith(bool consentRequired) const {
    AuthState next = *this;
    // Everything else is kept, so consentReason survives even when the flag goes from true to
    // false.
    next.consentRequired = consentRequired;
    return next;
}

} // namespace vl
