#pragma once

#include "app/shell/app_redirect.h"
#include "app/util/layout.h"
#include "app/auth/auth_state.h"
#include "kit/async/async_value.h"
#include "kit/router/navigator_key.h"
#include "kit/router/stateful_navigation_shell.h" // before router.h, whose shell() needs the full type
#include "kit/router/router.h"
#include "kit/router/route.h"
#include "kit/state/notifier.h"

#include <QObject>

#include <memory>

namespace vl {

// The session as the router and the root read it. The session controller publishes into it on every
// change of its state (loading, data, error; any field).
class RedirectSessionNotifier : public kit::Notifier<RedirectSession> {
public:
    RedirectSession build() override { return {}; }
    // Keeps the previous outcome while a reload is loading, as the redirect needs.
    void publish(const RedirectSession& next);
};

inline const auto redirectSessionProvider =
    kit::makeNotifierProvider<RedirectSessionNotifier>({QStringLiteral("redirectSessionProvider")});

// The session controller's value as the redirect reads it: a reload shows the earlier outcome.
RedirectSession redirectSessionOf(const kit::AsyncValue<AuthState>& value);

// Publishes every change of authControllerProvider into redirectSessionProvider (and once now), so the
// redirect and the per-user reset follow real sign-ins. Keep the subscription for the root's life.
[[nodiscard]] kit::Subscription publishAuthSession(kit::ProviderContainer& container);

// Tells the router to re-run its redirect on every change of the session.
class RouterNotifier : public QObject {
    Q_OBJECT
public:
    explicit RouterNotifier(kit::ProviderContainer& container, QObject* parent = nullptr);

signals:
    void changed();

private:
    kit::Subscription subscription_;
};

std::shared_ptr<kit::router::Router> createAppRouter(kit::ProviderContainer& container);

// Built once per container and never rebuilt on session changes.
inline const auto routerProvider = kit::makeProvider<std::shared_ptr<kit::router::Router>>(
    [](kit::Ref ref) { return createAppRouter(ref.container()); }, {QStringLiteral("routerProvider")});

} // namespace vl
