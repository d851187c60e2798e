#include "app/screens/auth/auth_routes.h"

#include "app/screens/auth/common_signin_screen.h"
#include "app/screens/auth/company_signin_screen.h"
#include "app/widgets/placeholder_screen.h"

namespace vl {

namespace {
VL_PLACEHOLDER_SCREEN(ConsentScreen)
VL_PLACEHOLDER_SCREEN(SignupStepsScreen)
VL_PLACEHOLDER_SCREEN(ReactivateScreen)
VL_PLACEHOLDER_SCREEN(ForgotPasswordScreen)
} // namespace

using kit::router::RouteState;
using routing::route;
using routing::screen;

std::vector<kit::router::Route> authRoutes(const RouteContext& context) {
    kit::ProviderContainer* c = &context.container;
    const RouterSlot slot = context.router;
    return {
        route(QStringLiteral("/auth/signin"),
              [c, slot](const RouteState&) -> QWidget* { return new CommonSigninScreen(*c, slot->data()); }),
        route(QStringLiteral("/auth/consent"), screen<ConsentScreen>()),
        route(signupRoute.path(), screen<SignupStepsScreen>()),
        route(reactivateRoute.path(),
              [](const RouteState& state) -> QWidget* {
                  return new ReactivateScreen(reactivateRoute.extraOf(state).value_or(QString()));
              }),
        route(QStringLiteral("/auth/forgot-password"), screen<ForgotPasswordScreen>()),
        route(QStringLiteral("/auth/company/signin"),
              [c, slot](const RouteState&) -> QWidget* { return new CompanySigninScreen(*c, slot->data()); }),
    };
}

} // namespace vl
