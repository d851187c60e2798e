#pragma once

#include "app/api/dto/form_dto.h"
#include "app/api/dto/form_record_history_dto.h"
#include "app/api/dto/save_record_request.h"
#include "app/api/dto/save_record_response_dto.h"
#include "app/api/dto/settings_form_item_dto.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

namespace vl::kit::http {
class HttpClient;
} // namespace vl::kit::http

namespace vl {

// Settings forms: the forms offered to the member, a form's definition, and the member's records of
// it in the input store. Every answer is read from its "data" object, else from the body.
class FormBuilderApi {
public:
    explicit FormBuilderApi(kit::http::HttpClient* client = nullptr);
    virtual ~FormBuilderApi() = default;

    virtual QCoro::Task<QList<SettingsFormItemDto>> getSettingsForms();
    // The form id goes into the path as given.
    virtual QCoro::Task<FormDto> getFormDefinition(QString formId);
    // `inputStoreKey` is "settings-form:" + the entry id.
    virtual QCoro::Task<FormRecordHistoryDto> getRecordHistory(QString formId, QString inputStoreKey);
    virtual QCoro::Task<SaveRecordResponseDto> saveRecord(SaveRecordRequest request);
    virtual QCoro::Task<DeleteRecordResponseDto> deleteRecord(std::int64_t rowNum, std::int64_t tableId);

protected:
    kit::http::HttpClient& client();

private:
    kit::http::HttpClient* client_;
};

std::shared_ptr<FormBuilderApi> formBuilderApi();
void setFormBuilderApi(std::shared_ptr<FormBuilderApi> api);

// The history path with its query written in: the key, "settings" and the form id percent-encoded.
QString recordHistoryPath(const QString& formId, const QString& inputStoreKey);

} // namespace vl
