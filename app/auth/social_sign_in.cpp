/*
 * Answers whether native pickers exist, clears a stored name, words social failures for the member
 * and carries a social step through the session limit. The pickers ask the availability functions
 * first and throw while these say no. The limit loop repeats with a login ticket until a step
 * returns, the member declines or the confirmations run out.
 */
#include "app/auth/social_sign_in.h"

#include "app/api/error_messages.h"
#include "app/api/social_auth_api.h"
#include "app/auth/signin_failure.h"
#include "app/config/platform_services.h"
#include "velmora/services/secure_storage.h"

namespace vl {

namespace {
constexpr int kMaxEvictConfirmations = 5;
} // namespace

bool isNativeSocialSigninAvailable() { return false; }
bool isNativeAppleSigninAvailable() { return false; }

GoogleSigninService& GoogleSigninService::instance() {
    static GoogleSigninService service;
    return service;
}

QCoro::Task<std::optional<QString>> GoogleSigninService::pickIdToken() {
    // Thrown inside a coroutine, so the exception reaches the caller when the task is awaited, not
    // at the call itself.
    if (!isNativeSocialSigninAvailable())
        throw SocialSigninUnavailable("google sign-in is not allowed on this device");
    initialised_ = true;
    co_return std::nullopt;
}

AppleSigninService& AppleSigninService::instance() {
    static AppleSigninService service;
    return service;
}

QCoro::Task<std::optional<AppleCredential>> AppleSigninService::pick(QString) {
    if (!isNativeAppleSigninAvailable())
        throw SocialSigninUnavailable("apple sign-in is not allowed on this device");
    co_return std::nullopt;
}

AppleNameStore& AppleNameStore::instance() {
    static AppleNameStore store;
    return store;
}

QCoro::Task<void> AppleNameStore::clear() {
    services::SecureStorage* storage = PlatformServices::secureStorage();
    if (!storage)
        co_return;
    try {
        const QString key = QStringLiteral("apple_pending_name");
        auto task = storage->remove(key);
        // Awaited inside the try, so a failure during the removal is swallowed as well as one at
        // the call.
        co_await std::move(task);
    } catch (...) {
        // A name left behind is harmless: the next successful sign-in clears it again.
    }
}

QString socialErrorText(const AppLocalizations& l10n, const std::exception_ptr& error) {
    const QString code = serverErrorCode(error).value_or(QString());
    if (code == QStringLiteral("SOCIAL_PROVIDER_NOT_CONFIGURED") || code == QStringLiteral("SOCIAL_PROVIDER_DISABLED"))
        return l10n.socialNotReady();
    if (code == QStringLiteral("SOCIAL_TICKET_INVALID"))
        return l10n.socialTicketExpired();
    if (code == QStringLiteral("SOCIAL_ALREADY_LINKED") || code == QStringLiteral("SOCIAL_PROVIDER_ALREADY_LINKED"))
        return l10n.socialAlreadyLinked();
    if (code == QStringLiteral("TOO_MANY_REQUESTS"))
        return l10n.socialTooManyRequests();
    if (code == QStringLiteral("INVALID_CREDENTIALS"))
        return l10n.socialWrongCode();
    // These codes share the sign-in screen's wording; only the message is taken, so the
    // reactivation flag is dropped here.
    if (code == QStringLiteral("USER_NOT_APPROVED") || code == QStringLiteral("ACCOUNT_UNAVAILABLE") ||
        code == QStringLiteral("USER_DEACTIVATED") || code == QStringLiteral("COMPANY_MISMATCH"))
        return signinFailure(l10n, error).message;
    return l10n.socialOtherFailure();
}

QCoro::Task<std::optional<SocialResult>> resolveSocialWithEvictConfirm(SocialStep step, SocialEvictConfirm confirm,
                                                                       std::optional<QString> fallbackTicket) {
    int confirmations = 0;
    for (;;) {
        // The limit is copied out of the handler because co_await is not allowed inside a catch
        // block, and the question below must be awaited.
        std::optional<SocialEvictConfirmRequired> limit;
        try {
            auto task = step();
            co_return co_await std::move(task);
        } catch (const SocialEvictConfirmRequired& e) {
            limit.emplace(e);
        }
        // A ticket in the latest answer goes before the caller's fallback.
        const std::optional<QString> ticket = limit->loginTicket ? limit->loginTicket : fallbackTicket;
        // After five confirmations a sixth limit answer is thrown to the caller, as is one for
        // which there is no ticket at all.
        if (!ticket || confirmations >= kMaxEvictConfirmations)
            throw *limit;
        auto ask = confirm(limit->candidates);
        if (!co_await std::move(ask))
            co_return std::nullopt;
        QStringList ids;
        for (const auto& candidate : limit->candidates)
            ids.push_back(candidate.sessionId);
        ++confirmations;
        // Replaced only after the previous task has ended: a coroutine lambda reads its captures
        // from the function object, which must live until then.
        step = [ticket = *ticket, ids]() -> QCoro::Task<std::optional<SocialResult>> {
            auto task = socialAuthApi().loginTicket(ticket, ids);
            co_return co_await std::move(task);
        };
    }
}

} // namespace vl
