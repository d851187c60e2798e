#pragma once

#include <QString>

#include <optional>

namespace vl {

// The session as the redirect reads it. While the session reloads, the previous outcome (data or
// error) keeps deciding; Loading is only the first restore.
struct RedirectSession {
    enum class Phase { Loading, Data, Error };
    Phase phase = Phase::Loading;
    bool networkUnavailable = false; // Error: the service could not be reached
    bool isAuthenticated = false;
    bool consentRequired = false;
    bool hasUser = false;
    bool canManageUsers = false; // of the user, for the state's account
    QString memberName;          // the signed-in member's name, for the shell's avatar
};

// Where a navigation to `path` (no query) must go instead, or none to stay.
std::optional<QString> appRedirect(const RedirectSession& session, const QString& path);

} // namespace vl
