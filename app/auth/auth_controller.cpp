#include "app/auth/auth_controller.h"

#include "app/api/api_client.h"
#include "app/api/auth_api.h"
#include "app/api/platform_auth.h"
#include "app/config/app_config.h"
#include "app/state/wide_prefs_controller.h"
#include "app/storage/token_storage.h"
#include "kit/async/clock.h"
#include "kit/async/detached.h"
#include "kit/async/first_frame.h"
#include "kit/http/http_error.h"

#include <QDebug>
#include <QUrl>

#include <algorithm>

namespace vl {

using kit::http::ErrorKind;
using kit::http::HttpError;

namespace {

QCoro::Task<void> nothing() { co_return; }

const kit::Provider<AuthApi*> authApiProvider =
    kit::makeProvider<AuthApi*>([](kit::Ref) { return &authApi(); }, {QStringLiteral("authApiProvider")});

// Whether a failed auto sign-in means the service could not be reached (try again later) rather
// than a refused session.
bool isUnreachable(const HttpError& error) {
    switch (error.kind()) {
    case ErrorKind::connectionTimeout:
    case ErrorKind::receiveTimeout:
    case ErrorKind::connectionError:
        return true;
    case ErrorKind::unknown:
        if (!error.response())
            return true;
        break;
    default:
        break;
    }
    const int status = error.statusCode();
    return status == 429 || status >= 500;
}

QCoro::Task<void> clearTokensLogged() {
    try {
        co_await TokenStorage::instance().clearTokens();
    } catch (const std::exception& e) {
        qWarning().noquote() << "[auth] clear tokens failure:" << e.what();
    }
}

// The service ends its side on sign-out; this makes sure no refresh cookie stays behind here even
// when it could not be reached.
QCoro::Task<void> forgetRefreshCookie() {
    PersistentCookieJar* jar = cookieJar();
    if (!jar)
        co_return;
    try {
        const QUrl refreshUrl(apiBaseUrl() + QStringLiteral("/api/auth/refresh"));
        const QString name = QStringLiteral("refreshToken");
        auto task = jar->removeCookies(refreshUrl, name);
        co_await std::move(task);
    } catch (const std::exception& e) {
        qWarning().noquote() << "[auth] forget refresh cookie failure:" << e.what();
    }
}

} // namespace

const kit::NotifierProvider<AuthController> authControllerProvider =
    kit::makeNotifierProvider<AuthController>({QStringLiteral("authControllerProvider")});

AuthApi& AuthController::api() const { return *ref().read(authApiProvider); }

const AuthState* AuthController::currentState() const { return hasState() ? state().valueOrNull() : nullptr; }

void AuthController::applyTokens(const SigninResponseDto& answer) {
    TokenStorage::instance().setAccessToken(answer.accessToken);
}

QCoro::Task<AuthState> AuthController::build() {
    const kit::LifeToken alive = this->alive();
    appGlobals().sessionExpiredCallback = [this, alive](std::optional<QString> reason) -> QCoro::Task<void> {
        if (!alive)
            return nothing();
        return setExpired(std::move(reason));
    };
    appGlobals().consentRequiredCallback = [this, alive] {
        if (alive)
            markConsentRequired();
    };

    kit::Clock& clock = kit::defaultClock();
    const qint64 started = clock.monotonicMs();
    // The restore reads the keyring: not before the start's first frame (counted in the splash's time).
    co_await kit::FirstFrame::shared().wait();
    // A build outlived by its container (or replaced by the next) ends where it wakes: the controller and the
    // clock it started on may be gone, and its outcome would be dropped anyway.
    if (!alive)
        co_return AuthState{};
    auto restore = resolveAuthState();
    // A failure (the service is unreachable) is published at once.
    AuthState result = co_await std::move(restore);
    if (!alive)
        co_return AuthState{};
    const qint64 elapsed = clock.monotonicMs() - started;
    if (elapsed < kMinimumRestoreMs) {
        const qint64 rest = kMinimumRestoreMs - elapsed;
        co_await clock.delay(rest);
    }
    co_return result;
}

QCoro::Task<AuthState> AuthController::resolveAuthState() {
    const kit::LifeToken alive = this->alive();
    TokenStorage& tokens = TokenStorage::instance();
    if (!tokens.accessToken()) {
        auto autoLogin = readAutoLoginPref();
        if (!co_await std::move(autoLogin) || !alive)
            co_return AuthState::signedOutState();
        auto hasCookie = hasRefreshTokenLocally();
        if (!co_await std::move(hasCookie) || !alive)
            co_return AuthState::signedOutState();
        // NetworkUnavailableException passes through: the restore fails and is tried again.
        auto refresh = refreshAccessToken();
        if (!co_await std::move(refresh) || !alive)
            co_return AuthState::signedOutState();
    }

    AuthApi& authApi = api();
    std::exception_ptr failure;
    try {
        auto task = authApi.autoSignin();
        const SigninResponseDto answer = co_await std::move(task);
        // Whoever owns the tokens now, it is no longer this build.
        if (!alive)
            co_return AuthState::signedOutState();
        applyTokens(answer);
        co_return AuthState::signedIn(answer);
    } catch (const NetworkUnavailableException&) {
        throw;
    } catch (const HttpError& error) {
        if (isUnreachable(error))
            throw NetworkUnavailableException();
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    // Refused or unreadable: the stored session is not usable.
    if (alive)
        co_await clearTokensLogged();
    co_return AuthState::signedOutState();
}

QCoro::Task<bool> AuthController::reloadProfile() {
    const kit::LifeToken alive = this->alive();
    const AuthState* current = currentState();
    if (!current || !current->isAuthenticated || !current->user)
        co_return false;
    const std::int64_t memberId = current->user->id;
    AuthApi& authApi = api();
    auto task = authApi.autoSignin();
    const std::optional<SigninResponseDto> answer = co_await std::move(task);
    // Only the profile of the member still signed in; the rest of the session stays as it is.
    const AuthState* now = alive ? currentState() : nullptr;
    if (!now || !now->isAuthenticated || !now->user || now->user->id != memberId || answer->user.id != memberId)
        co_return false;
    applyTokens(*answer);
    AuthState next = *now;
    // A change shown unconfirmed that the service does not hold was not stored (refused late, or never
    // done): the member is told where it was typed and gets the value back, rather than seeing it vanish.
    for (const ProfileField field : now->unconfirmed) {
        const auto valueIn = [field](const UserInfoDto& user) {
            return field == ProfileField::name ? user.name : user.phone;
        };
        const QString typed = valueIn(*now->user);
        const QString stored = valueIn(answer->user);
        // Another value than before and than sent is someone's later change: nothing to tell.
        if (typed == stored || !unconfirmedFrom_.contains(field) || unconfirmedFrom_.value(field) != stored)
            continue;
        next.notStored.removeIf([field](const QPair<ProfileField, QString>& held) { return held.first == field; });
        next.notStored.append({field, typed});
    }
    next.user = answer->user;
    // What the service holds now: nothing is in doubt any more.
    next.unconfirmed.clear();
    unconfirmedFrom_.clear();
    setData(std::move(next));
    co_return true;
}

namespace {

// The first try at reading an unconfirmed profile again, and the longest pause between tries.
constexpr qint64 kConfirmFirstMs = 5000;
constexpr qint64 kConfirmMostMs = 60000;

} // namespace

void AuthController::showUnconfirmed(std::int64_t memberId, ProfileField field, QString value) {
    const AuthState* current = currentState();
    if (!current || !current->isAuthenticated || !current->user || current->user->id != memberId)
        return;
    AuthState next = *current;
    if (!next.unconfirmed.contains(field))
        unconfirmedFrom_.insert(field, field == ProfileField::name ? next.user->name : next.user->phone);
    (field == ProfileField::name ? next.user->name : next.user->phone) = std::move(value);
    if (!next.unconfirmed.contains(field))
        next.unconfirmed.append(field);
    setData(std::move(next));
    confirmPauseMs_ = kConfirmFirstMs;
    confirmLater();
}

void AuthController::dismissNotStored(ProfileField field) {
    const AuthState* current = currentState();
    if (!current)
        return;
    AuthState next = *current;
    if (next.notStored.removeIf([field](const QPair<ProfileField, QString>& held) { return held.first == field; }))
        setData(std::move(next));
}

void AuthController::confirmProfile() {
    const AuthState* current = currentState();
    // One read at a time; one of an earlier build no longer counts.
    if (current && !current->unconfirmed.isEmpty() && !(confirming_ && *confirming_))
        kit::startDetached("auth", readUnconfirmed());
}

void AuthController::confirmLater() {
    if (!confirmTimer_)
        confirmTimer_ = std::make_unique<kit::Timer>();
    confirmTimer_->start(confirmPauseMs_, [this, alive = alive()] {
        if (alive)
            confirmProfile();
    });
}

QCoro::Task<void> AuthController::readUnconfirmed() {
    const kit::LifeToken alive = this->alive();
    confirming_ = alive;
    bool read = false;
    try {
        auto reading = reloadProfile();
        read = co_await std::move(reading);
    } catch (const std::exception& e) {
        qWarning().noquote() << "[auth] profile read failure:" << e.what();
    }
    if (!alive)
        co_return;
    confirming_.reset();
    const AuthState* current = currentState();
    if (read || !current || current->unconfirmed.isEmpty()) {
        if (confirmTimer_)
            confirmTimer_->stop();
        co_return;
    }
    // Still unreadable: again later, less often each time.
    confirmPauseMs_ = std::min(kConfirmMostMs, std::max(kConfirmFirstMs, confirmPauseMs_ * 2));
    confirmLater();
}

QCoro::Task<std::optional<SigninResponseDto>> signinWithEvictConfirm(AuthApi& api, EvictConfirmCallback onEvictConfirm,
                                                                     QString email, QString password, bool rememberMe,
                                                                     std::optional<QString> tenantCompanyId) {
    std::optional<QStringList> evictIds;
    for (;;) {
        std::optional<QList<EvictCandidate>> candidates;
        try {
            auto task = api.signin(email, password, rememberMe, tenantCompanyId, evictIds);
            SigninResponseDto answer = co_await std::move(task);
            co_return answer;
        } catch (const EvictConfirmRequired& limit) {
            candidates = limit.candidates;
        }
        auto ask = onEvictConfirm(*candidates);
        if (!co_await std::move(ask))
            co_return std::nullopt;
        QStringList ids;
        for (const auto& candidate : *candidates)
            ids.push_back(candidate.sessionId);
        evictIds = ids;
    }
}

QCoro::Task<void> AuthController::signin(QString email, QString password, EvictConfirmCallback onEvictConfirm,
                                         bool rememberMe, std::optional<QString> tenantCompanyId) {
    const kit::LifeToken alive = this->alive();
    const AuthState* previous = currentState();
    setState(previous ? kit::AsyncValue<AuthState>::data(*previous).toLoading()
                      : kit::AsyncValue<AuthState>::loading());
    kit::AsyncValue<AuthState> outcome;
    try {
        auto task =
            signinWithEvictConfirm(api(), std::move(onEvictConfirm), email, password, rememberMe, tenantCompanyId);
        const std::optional<SigninResponseDto> answer = co_await std::move(task);
        if (!answer) {
            outcome = kit::AsyncValue<AuthState>::data(AuthState::signedOutState());
        } else {
            applyTokens(*answer);
            appGlobals().pendingLogoutReason = std::nullopt;
            outcome = kit::AsyncValue<AuthState>::data(AuthState::signedIn(*answer));
        }
    } catch (...) {
        outcome = kit::AsyncValue<AuthState>::error(std::current_exception());
    }
    if (alive)
        setState(std::move(outcome));
}

QCoro::Task<void> AuthController::openSocialSession(SigninResponseDto answer) {
    applyTokens(answer);
    appGlobals().pendingLogoutReason = std::nullopt;
    setData(AuthState::signedIn(answer));
    co_return;
}

QCoro::Task<void> AuthController::setExpired(std::optional<QString> reason) {
    if (const AuthState* current = currentState(); current && !current->isAuthenticated)
        co_return; // already signed out: the first reason stays
    auto ending = signOut(std::move(reason), false, true);
    co_await std::move(ending);
}

QCoro::Task<void> AuthController::endSession(std::optional<QString> reason) {
    if (const AuthState* current = currentState(); current && !current->isAuthenticated)
        co_return;
    // With a token the service still holds the session: it ends there too, or the next sign-in meets it as another
    // device's.
    const bool atService = TokenStorage::instance().accessToken().has_value();
    auto ending = signOut(std::move(reason), atService, true);
    co_await std::move(ending);
}

void AuthController::markConsentRequired() {
    const AuthState* current = currentState();
    if (current && current->isAuthenticated && !current->consentRequired)
        setData(current->copyWith(true));
}

QCoro::Task<void> AuthController::acceptFirstLoginConsent() {
    const kit::LifeToken alive = this->alive();
    auto task = api().recordConsent();
    co_await std::move(task);
    if (!alive)
        co_return;
    if (const AuthState* current = currentState())
        setData(current->copyWith(false));
}

QCoro::Task<void> AuthController::logout() {
    auto ending = signOut(std::nullopt, true, false);
    co_await std::move(ending);
}

QCoro::Task<void> AuthController::signOut(std::optional<QString> reason, bool atService, bool keepEarlier) {
    const kit::LifeToken alive = this->alive();
    // What the member started (a recording) hands its audio over first, while the token still signs its requests.
    if (const auto signingOut = appGlobals().signingOutCallback)
        signingOut();
    if (atService) {
        // Sent with the token and cookie still in place, so the service ends its side.
        auto request = api().logout();
        co_await std::move(request);
        // A refresh answered after this point would store a renewed cookie for a signed-out member.
        try {
            auto refresh = appGlobals().waitForRefreshInFlight();
            co_await std::move(refresh);
        } catch (const std::exception& e) {
            qWarning().noquote() << "[auth] wait for refresh failure:" << e.what();
        }
        co_await forgetRefreshCookie();
    }
    co_await clearTokensLogged();
    if (!alive)
        co_return;
    // Parallel requests report their expiries together; the one that signed out first keeps its reason.
    if (const AuthState* current = currentState(); keepEarlier && current && !current->isAuthenticated)
        co_return;
    setData(AuthState::signedOutState(std::move(reason)));
}

QCoro::Task<SendVerificationCodeResponseDto> AuthController::requestVerificationCode(QString email) {
    const QString purpose = QStringLiteral("password-reset");
    auto task = api().sendVerificationCode(email, purpose);
    co_return co_await std::move(task);
}

QCoro::Task<ConfirmPasswordResetResponseDto> AuthController::confirmPasswordReset(QString email, QString code,
                                                                                  QString newPassword) {
    auto task = api().confirmPasswordReset(email, code, newPassword);
    co_return co_await std::move(task);
}

} // namespace vl
