#pragma once

#include "app/screens/auth/signup_entry.h"
#include "app/auth/social_sign_in.h"
#include "app/util/route_context.h"
#include "kit/router/typed_route.h"

#include <variant>

namespace vl {

// How the sign-up was reached: from a workspace's sign-in, or by a social account without a member.
using SignupExtra = std::variant<SignupEntry, SocialSignupArgs>;

inline const kit::router::TypedRoute<SignupExtra> signupRoute{QStringLiteral("/auth/signup")};
// The e-mail typed in the sign-in form, to fill in the reactivation.
inline const kit::router::TypedRoute<QString> reactivateRoute{QStringLiteral("/auth/reactivate")};

// The signed-out pages: sign-in, workspace sign-in, consent, sign-up, reactivation, password reset.
std::vector<kit::router::Route> authRoutes(const RouteContext& context);

} // namespace vl
