#include "app/api/user_api.h"

#include "app/api/api_client.h"
#include "app/api/api_envelope.h"
#include "kit/http/http_client.h"
#include "kit/json/json_writer.h"

namespace vl {

using kit::http::RequestBody;
using kit::http::Response;

namespace {

std::shared_ptr<UserApi>& userApiSlot() {
    static std::shared_ptr<UserApi> instance;
    return instance;
}

} // namespace

UserApi::UserApi(kit::http::HttpClient* client) : client_(client) {}

kit::http::HttpClient& UserApi::client() { return client_ ? *client_ : apiClient(); }

QCoro::Task<GetUsersResponseDto> UserApi::getUserList() {
    const QString path = QStringLiteral("/api/user");
    auto request = client().get(path);
    const Response response = co_await std::move(request);
    co_return GetUsersResponseDto::fromJson(api::dataEnvelope(response.data));
}

QCoro::Task<VerifyPasswordResponseDto> UserApi::verifyPassword(QString password) {
    const QString path = QStringLiteral("/api/user/verify-password");
    auto body = RequestBody::json(kit::JsonObjectBuilder().set("password", password).take());
    auto request = client().post(path, std::move(body));
    const Response response = co_await std::move(request);
    co_return VerifyPasswordResponseDto::fromJson(api::dataEnvelope(response.data));
}

QCoro::Task<UpdateUserResponseDto> UserApi::updateEmail(QString email, QString code) {
    const QString path = QStringLiteral("/api/user/email");
    auto body = RequestBody::json(kit::JsonObjectBuilder().set("email", email).set("code", code).take());
    auto request = client().put(path, std::move(body));
    const Response response = co_await std::move(request);
    co_return UpdateUserResponseDto::fromJson(api::dataEnvelope(response.data));
}

QCoro::Task<UpdatePasswordResponseDto> UserApi::updatePassword(QString email, QString currentPassword,
                                                               QString newPassword) {
    const QString path = QStringLiteral("/api/user/password");
    auto body = RequestBody::json(kit::JsonObjectBuilder()
                                      .set("email", email)
                                      .set("currentPassword", currentPassword)
                                      .set("newPassword", newPassword)
                                      .take());
    auto request = client().put(path, std::move(body));
    const Response response = co_await std::move(request);
    co_return UpdatePasswordResponseDto::fromJson(api::dataEnvelope(response.data));
}

QCoro::Task<UpdateUserResponseDto> UserApi::updatePhone(QString phone) {
    const QString path = QStringLiteral("/api/user/phone");
    auto body = RequestBody::json(kit::JsonObjectBuilder().set("phone", phone).take());
    auto request = client().put(path, std::move(body));
    const Response response = co_await std::move(request);
    co_return UpdateUserResponseDto::fromJson(api::dataEnvelope(response.data));
}

QCoro::Task<UpdateUserResponseDto> UserApi::updateName(QString name) {
    const QString path = QStringLiteral("/api/user/name");
    auto body = RequestBody::json(kit::JsonObjectBuilder().set("name", name).take());
    auto request = client().put(path, std::move(body));
    const Response response = co_await std::move(request);
    co_return UpdateUserResponseDto::fromJson(api::dataEnvelope(response.data));
}

std::shared_ptr<UserApi> userApi() {
    auto& slot = userApiSlot();
    if (!slot)
        slot = std::make_shared<UserApi>();
    return slot;
}

void setUserApi(std::shared_ptr<UserApi> api) { userApiSlot() = std::move(api); }

} // namespace vl
