/*
 * Sends the settings-form requests and turns each answer into its DTO once api::unwrapEnvelope has
 * picked the object to read. Query strings are written into the paths by hand, so text must be
 * encoded before it is joined in. The shared instance is kept in a slot, made on first use and
 * replaceable.
 */
#include "app/api/form_builder_api.h"

#include "app/api/api_client.h"
#include "app/api/api_envelope.h"
#include "kit/http/http_client.h"
#include "kit/http/uri_encoding.h"

namespace vl {

using kit::http::RequestBody;
using kit::http::Response;

namespace {

std::shared_ptr<FormBuilderApi>& formBuilderApiSlot() {
    static std::shared_ptr<FormBuilderApi> instance;
    return instance;
}

// Percent-encoded text is plain ASCII, so the Latin-1 conversion loses nothing.
QString component(const QString& text) { return QString::fromLatin1(kit::http::encodeComponent(text)); }

} // namespace

QString recordHistoryPath(const QString& formId, const QString& inputStoreKey) {
    // The key is a path segment and the form id a query value, hence the two encoders. A form id
    // "a&b" goes in as "a%26b"; unencoded, its "&" would start another parameter.
    return QStringLiteral("/api/input-store/") + api::pathSegment(inputStoreKey) + QStringLiteral("/history?pageId=") +
           component(QStringLiteral("settings")) + QStringLiteral("&widgetType=user-form&formId=") + component(formId);
}

FormBuilderApi::FormBuilderApi(kit::http::HttpClient* client) : client_(client) {}

kit::http::HttpClient& FormBuilderApi::client() { return client_ ? *client_ : apiClient(); }

QCoro::Task<QList<SettingsFormItemDto>> FormBuilderApi::getSettingsForms() {
    const QString path = QStringLiteral("/api/builder/settings/forms");
    auto request = client().get(path);
    const Response response = co_await std::move(request);
    co_return api::unwrapEnvelope(response.data).objectList("settingsForms", [](const kit::JsonReader& item) {
        return SettingsFormItemDto::fromJson(item);
    });
}

QCoro::Task<FormDto> FormBuilderApi::getFormDefinition(QString formId) {
    const QString path = QStringLiteral("/api/builder/forms/") + api::pathSegment(formId);
    auto request = client().get(path);
    const Response response = co_await std::move(request);
    const auto envelope = api::unwrapEnvelope(response.data);
    // The definition may sit under "form" or be the envelope object itself. A "form" that is not
    // an object counts as missing, and memberPath keeps the reader's path pointing at the nested
    // object.
    if (const auto* form = envelope.object().if_contains("form"); form && form->is_object())
        co_return FormDto::fromJson(kit::JsonReader(form->get_object(), envelope.memberPath("form")));
    co_return FormDto::fromJson(envelope);
}

QCoro::Task<FormRecordHistoryDto> FormBuilderApi::getRecordHistory(QString formId, QString inputStoreKey) {
    const QString path = recordHistoryPath(formId, inputStoreKey);
    auto request = client().get(path);
    const Response response = co_await std::move(request);
    co_return FormRecordHistoryDto::fromJson(api::unwrapEnvelope(response.data));
}

QCoro::Task<SaveRecordResponseDto> FormBuilderApi::saveRecord(SaveRecordRequest request) {
    const QString path = QStringLiteral("/api/input-store/save");
    auto body = RequestBody::json(request.toJson());
    auto call = client().post(path, std::move(body));
    const Response response = co_await std::move(call);
    co_return SaveRecordResponseDto::fromJson(api::unwrapEnvelope(response.data));
}

QCoro::Task<DeleteRecordResponseDto> FormBuilderApi::deleteRecord(std::int64_t rowNum, std::int64_t tableId) {
    const QString id = QString::number(tableId);
    // The table id is sent under both of its names: row 7 of table 12 gives
    // "/api/input-store/7?tableId=12&groupId=12". Both values are integers, so nothing needs
    // encoding.
    const QString path = QStringLiteral("/api/input-store/") + QString::number(rowNum) + QStringLiteral("?tableId=") +
                         id + QStringLiteral("&groupId=") + id;
    auto request = client().deleteResource(path);
    const Response response = co_await std::move(request);
    co_return DeleteRecordResponseDto::fromJson(api::unwrapEnvelope(response.data));
}

std::shared_ptr<FormBuilderApi> formBuilderApi() {
    auto& slot = formBuilderApiSlot();
    if (!slot)
        slot = std::make_shared<FormBuilderApi>();
    return slot;
}

// Passing null makes the next formBuilderApi() build a default instance.
void setFormBuilderApi(std::shared_ptr<FormBuilderApi> api) { formBuilderApiSlot() = std::move(api); }

} // namespace vl
