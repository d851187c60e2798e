#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace vl {

// The access token of the current session. Memory only: it is never written to disk.
class TokenStorage {
public:
    static TokenStorage& instance();

    const std::optional<QString>& accessToken() const { return accessToken_; }
    void setAccessToken(std::optional<QString> token) { accessToken_ = std::move(token); }

    // Forgets the access token at once, then deletes "refresh_token" from the secure store. A store
    // failure reaches the caller (the token is already gone by then).
    QCoro::Task<void> clearTokens();

private:
    TokenStorage() = default;
    std::optional<QString> accessToken_;
};

} // namespace vl
