#pragma once

#include "app/api/auth_exceptions.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace vl::kit::http {
class HttpClient;
} // namespace vl::kit::http

namespace vl {

// What the sign-up submission gives back.
struct SignupResult {
    QString companyId;
    std::optional<QString> loginTicket;
    std::optional<QString> starterPageId;
};

struct LoginMethods {
    bool hasPassword = true;
};

// Sign-in with an outside identity provider, linking, login tickets and the two sign-up submissions.
// The sign-in operations fail with SocialEvictConfirmRequired at the session limit, with
// MissingAuthDataException for an answer they cannot place, and otherwise with the client's HttpError.
class SocialAuthApi {
public:
    explicit SocialAuthApi(kit::http::HttpClient& client) : client_(&client) {}

    kit::http::HttpClient& client() const { return *client_; }

    QCoro::Task<SocialResult> loginTicket(QString ticket,
                                          std::optional<QStringList> confirmEvictSessionIds = std::nullopt);
    QCoro::Task<SignupResult> signup(boost::json::object body);
    QCoro::Task<void> registerUser(boost::json::object body);
    // provider: "google" or "apple".
    QCoro::Task<QString> nonce(QString provider);
    QCoro::Task<SocialResult> native(QString idToken, QString nonce, bool rememberMe,
                                     std::optional<QString> tenantCompanyId = std::nullopt);
    QCoro::Task<SocialResult> nativeApple(QString identityToken, QString authorizationCode, QString nonce,
                                          std::optional<QString> givenName, std::optional<QString> familyName,
                                          bool rememberMe, std::optional<QString> tenantCompanyId = std::nullopt);
    // A 404 gives an empty list.
    QCoro::Task<QStringList> providers(QString client);
    QCoro::Task<SocialResult> link(QString linkTicket, std::optional<QString> password, std::optional<QString> code);
    QCoro::Task<void> linkSendCode(QString linkTicket);
    // Never fail: any failure gives none.
    QCoro::Task<std::optional<boost::json::object>> signupSurvey();
    QCoro::Task<std::optional<LoginMethods>> loginMethods();

private:
    QCoro::Task<SocialResult> call(QString path, boost::json::object body);

    kit::http::HttpClient* client_;
};

// The process-wide SocialAuthApi over apiClient().
SocialAuthApi& socialAuthApi();

// Places a sign-in answer: a session, sign-up required, link required or linked. Anything else
// throws MissingAuthDataException.
SocialResult parseSocialResult(const boost::json::value& body);

} // namespace vl
