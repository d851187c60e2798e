/*
 * Uploads, replaces and deletes a profile image through one path, with the HTTP method telling the
 * three apart. Upload and replace share a multipart sender, and answers pass through
 * dataEnvelope() before their DTO is read. Requests use the client given at construction or else
 * the process-wide one, and profileApi() hands out a shared instance from a replaceable slot.
 */
#include "app/api/profile_api.h"

#include "app/api/api_client.h"
#include "app/api/api_envelope.h"
#include "kit/http/http_client.h"

namespace vl {

using kit::http::RequestBody;
using kit::http::RequestOptions;
using kit::http::Response;

namespace {

std::shared_ptr<ProfileApi>& profileApiSlot() {
    static std::shared_ptr<ProfileApi> instance;
    return instance;
}

} // namespace

ProfileApi::ProfileApi(kit::http::HttpClient* client) : client_(client) {}

// Resolved at each call rather than at construction, so the process-wide client is not touched
// until a request is made.
kit::http::HttpClient& ProfileApi::client() { return client_ ? *client_ : apiClient(); }

QCoro::Task<UploadProfileImageResponseDto> ProfileApi::sendImage(QByteArray method, kit::http::MultipartFile file) {
    kit::http::FormData form;
    form.addFile(QStringLiteral("image"), std::move(file));
    RequestOptions options;
    options.method = std::move(method);
    options.path = QStringLiteral("/api/profile");
    options.body = RequestBody::multipart(std::move(form));
    auto request = client().request(std::move(options));
    const Response response = co_await std::move(request);
    co_return UploadProfileImageResponseDto::fromJson(api::dataEnvelope(response.data));
}

QCoro::Task<UploadProfileImageResponseDto> ProfileApi::uploadProfileImage(kit::http::MultipartFile file) {
    // Not a coroutine itself: it passes on sendImage's task, whose by-value parameters live in
    // that coroutine's own frame.
    return sendImage("POST", std::move(file));
}

QCoro::Task<UploadProfileImageResponseDto> ProfileApi::updateProfileImage(kit::http::MultipartFile file) {
    return sendImage("PUT", std::move(file));
}

QCoro::Task<DeleteProfileImageResponseDto> ProfileApi::deleteProfileImage() {
    const QString path = QStringLiteral("/api/profile");
    auto request = client().deleteResource(path);
    const Response response = co_await std::move(request);
    co_return DeleteProfileImageResponseDto::fromJson(api::dataEnvelope(response.data));
}

std::shared_ptr<ProfileApi> profileApi() {
    auto& slot = profileApiSlot();
    // Also refills the slot after setProfileApi(nullptr).
    if (!slot)
        slot = std::make_shared<ProfileApi>();
    return slot;
}

void setProfileApi(std::shared_ptr<ProfileApi> api) { profileApiSlot() = std::move(api); }

} // namespace vl
