/*
 * Builds the list of signed-out routes, pairing each path with a builder that creates its screen.
 * The builders share the provider container and the router slot taken from the context. Sign-up
 * and reactivation also read the extra that came with the navigation and hand it to their screen.
 */
#include "app/screens/auth/auth_routes.h"

#include "app/screens/auth/common_signin_screen.h"
#include "app/screens/auth/company_signin_screen.h"
#include "app/screens/auth/consent_screen.h"
#include "app/screens/auth/forgot_password_screen.h"
#include "app/screens/auth/reactivate_screen.h"
#include "app/screens/auth/signup_steps_screen.h"

namespace vl {

using kit::router::RouteState;
using routing::route;

std::vector<kit::router::Route> authRoutes(const RouteContext& context) {
    // The builders keep this address, so the container must outlive the returned routes. The slot
    // is copied instead, and its router is read only when a screen is built.
    kit::ProviderContainer* c = &context.container;
    const RouterSlot slot = context.router;
    return {
        route(QStringLiteral("/auth/signin"),
              [c, slot](const RouteState&) -> QWidget* { return new CommonSigninScreen(*c, slot->data()); }),
        route(QStringLiteral("/auth/consent"), [c](const RouteState&) -> QWidget* { return new ConsentScreen(*c); }),
        route(signupRoute.path(),
              [c, slot](const RouteState& state) -> QWidget* {
                  // At most one of these two gets a value; with no matching extra both stay empty.
                  std::optional<SocialSignupArgs> social;
                  std::optional<SignupEntry> entry;
                  // An extra sent through signupRoute is a variant: the SignupEntry that the
                  // workspace sign-in pushes ends up in `entry`. The variant is const here, so its
                  // content is copied out.
                  if (const std::optional<SignupExtra> extra = signupRoute.extraOf(state)) {
                      if (const auto* args = std::get_if<SocialSignupArgs>(&*extra))
                          social = *args;
                      else if (const auto* given = std::get_if<SignupEntry>(&*extra))
                          entry = *given;
                  } else if (auto args = state.extraAs<SocialSignupArgs>()) {
                      // The same two types are also accepted bare, when the extra was not wrapped
                      // in the variant.
                      social = std::move(args);
                  } else if (auto given = state.extraAs<SignupEntry>()) {
                      entry = std::move(given);
                  }
                  return new SignupStepsScreen(*c, slot->data(), std::move(social), std::move(entry));
              }),
        route(reactivateRoute.path(),
              [c, slot](const RouteState& state) -> QWidget* {
                  // Without an e-mail in the extra the screen gets an empty string.
                  return new ReactivateScreen(*c, slot->data(), reactivateRoute.extraOf(state).value_or(QString()));
              }),
        route(QStringLiteral("/auth/forgot-password"),
              [c, slot](const RouteState&) -> QWidget* { return new ForgotPasswordScreen(*c, slot->data()); }),
        route(QStringLiteral("/auth/company/signin"),
              [c, slot](const RouteState&) -> QWidget* { return new CompanySigninScreen(*c, slot->data()); }),
    };
}

} // namespace vl
