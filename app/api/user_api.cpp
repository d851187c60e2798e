/*
 * Turns each directory or profile call into one HTTP request under /api/user and decodes the
 * answer into its DTO through api::dataAnswer. The methods build a JSON body where one is needed,
 * start the request on client() and await the decoding task; nothing is caught here, so failures
 * reach the caller as they were thrown. Single-field changes share putUserField, while the
 * password has its own path and answer type. userApi and setUserApi work on one shared slot
 * without a lock.
 */
#include "app/api/user_api.h"

#include "app/api/api_client.h"
#include "app/api/api_request.h"
#include "kit/http/http_client.h"
#include "kit/json/json_writer.h"

namespace vl {

using kit::http::RequestBody;

namespace {

// A function-local static is built on the first call, so the slot is ready whatever order other
// static objects are built in.
std::shared_ptr<UserApi>& userApiSlot() {
    static std::shared_ptr<UserApi> instance;
    return instance;
}

// The member's own name, phone and e-mail change by a PUT of the new value to its field's path.
QCoro::Task<UpdateUserResponseDto> putUserField(kit::http::HttpClient& client, const QString& field,
                                                boost::json::object body) {
    // `field` joins the path unescaped, so it must be a plain segment: "email" gives PUT
    // /api/user/email. As a plain function and not a coroutine, this is done with `field` before
    // it returns, so callers may pass a temporary.
    return api::dataAnswer<UpdateUserResponseDto>(
        client.put(QStringLiteral("/api/user/") + field, RequestBody::json(std::move(body))));
}

} // namespace

UserApi::UserApi(kit::http::HttpClient* client) : client_(client) {}

// Chosen anew for each request, so apiClient() is not touched at construction. A client that was
// passed in is not owned and must outlive this object.
kit::http::HttpClient& UserApi::client() { return client_ ? *client_ : apiClient(); }

QCoro::Task<GetUsersResponseDto> UserApi::getUserList() {
    auto call = api::dataAnswer<GetUsersResponseDto>(client().get(QStringLiteral("/api/user")));
    co_return co_await std::move(call);
}

QCoro::Task<VerifyPasswordResponseDto> UserApi::verifyPassword(QString password) {
    auto body = RequestBody::json(kit::JsonObjectBuilder().set("password", password).take());
    auto call = api::dataAnswer<VerifyPasswordResponseDto>(
        client().post(QStringLiteral("/api/user/verify-password"), std::move(body)));
    co_return co_await std::move(call);
}

QCoro::Task<UpdateUserResponseDto> UserApi::updateEmail(QString email, QString code) {
    auto call = putUserField(client(), QStringLiteral("email"),
                             kit::JsonObjectBuilder().set("email", email).set("code", code).take());
    co_return co_await std::move(call);
}

QCoro::Task<UpdatePasswordResponseDto> UserApi::updatePassword(QString email, QString currentPassword,
                                                               QString newPassword) {
    auto body = RequestBody::json(kit::JsonObjectBuilder()
                                      .set("email", email)
                                      .set("currentPassword", currentPassword)
                                      .set("newPassword", newPassword)
                                      .take());
    auto call =
        api::dataAnswer<UpdatePasswordResponseDto>(client().put(QStringLiteral("/api/user/password"), std::move(body)));
    co_return co_await std::move(call);
}

QCoro::Task<UpdateUserResponseDto> UserApi::updatePhone(QString phone) {
    auto call = putUserField(client(), QStringLiteral("phone"), kit::JsonObjectBuilder().set("phone", phone).take());
    co_return co_await std::move(call);
}

QCoro::Task<UpdateUserResponseDto> UserApi::updateName(QString name) {
    auto call = putUserField(client(), QStringLiteral("name"), kit::JsonObjectBuilder().set("name", name).take());
    co_return co_await std::move(call);
}

std::shared_ptr<UserApi> userApi() {
    auto& slot = userApiSlot();
    if (!slot)
        slot = std::make_shared<UserApi>();
    return slot;
}

// Holders of the earlier instance keep it alive through their own shared_ptr; only later userApi()
// calls see the change.
void setUserApi(std::shared_ptr<UserApi> api) { userApiSlot() = std::move(api); }

} // namespace vl
