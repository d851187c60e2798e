/*
 * Holds the list of settings forms as notifier state and forwards the calls on a single form or
 * record to the form-builder API. Only build() and refresh() deal with that state; loading a
 * definition or history, saving and deleting leave it untouched, so a caller that wants a newer
 * list has to call refresh(). History and saving both derive the widget id from the entry id
 * through settingsFormWidgetId().
 */
#include "app/company/settings_form_controller.h"

namespace vl {

// Entry "42" gives "settings-form:42". Saving and reading history must build the same id, or the
// history of a saved record would be asked for under another widget.
QString settingsFormWidgetId(const QString& entryId) { return QStringLiteral("settings-form:") + entryId; }

std::shared_ptr<FormBuilderApi> SettingsFormController::api() const {
    return ref().read(detail::formBuilderApiProvider);
}

QCoro::Task<SettingsFormState> SettingsFormController::build() {
    const std::shared_ptr<FormBuilderApi> formApi = api();
    auto loading = formApi->getSettingsForms();
    QList<SettingsFormItemDto> forms = co_await std::move(loading);
    SettingsFormState state;
    state.forms = forms;
    co_return state;
}

QCoro::Task<void> SettingsFormController::refresh() {
    // Obtained before the request is awaited, because the check at the end must tell whether this
    // notifier still counts by then.
    const kit::LifeToken token = alive();
    // The list stays shown under the refresh, so its view keeps focus, selection and scroll position.
    setState(hasState() ? state().toLoading() : kit::AsyncValue<SettingsFormState>::loading());
    const std::shared_ptr<FormBuilderApi> formApi = api();
    kit::AsyncValue<SettingsFormState> next;
    try {
        auto loading = formApi->getSettingsForms();
        QList<SettingsFormItemDto> forms = co_await std::move(loading);
        SettingsFormState loaded;
        loaded.forms = forms;
        next = kit::AsyncValue<SettingsFormState>::data(loaded);
    } catch (...) {
        // The failure becomes the state, so whoever awaits refresh() sees it there and not as an
        // exception.
        next = kit::AsyncValue<SettingsFormState>::error(std::current_exception());
    }
    if (token)
        setState(std::move(next));
}

// The id is taken by value: the coroutine keeps its own copy while suspended, whatever happens to
// the caller's string.
QCoro::Task<FormDto> SettingsFormController::loadFormDefinition(QString formId) {
    const std::shared_ptr<FormBuilderApi> formApi = api();
    auto loading = formApi->getFormDefinition(formId);
    FormDto form = co_await std::move(loading);
    co_return form;
}

QCoro::Task<FormRecordHistoryDto> SettingsFormController::loadRecordHistory(QString formId, QString entryId) {
    const std::shared_ptr<FormBuilderApi> formApi = api();
    const QString widgetId = settingsFormWidgetId(entryId);
    auto loading = formApi->getRecordHistory(formId, widgetId);
    FormRecordHistoryDto history = co_await std::move(loading);
    co_return history;
}

QCoro::Task<SaveRecordResponseDto> SettingsFormController::saveRecord(QList<QPair<QString, QString>> fields,
                                                                      QString formId,
                                                                      std::optional<std::int64_t> rowNum,
                                                                      QString entryId) {
    SaveRecordRequest request;
    request.widgetId = settingsFormWidgetId(entryId);
    // An empty value marks a new record and is passed on as it is.
    request.rowNum = rowNum;
    request.fields = std::move(fields);
    request.formId = std::move(formId);
    const std::shared_ptr<FormBuilderApi> formApi = api();
    // The request is moved away here, and fields and formId were moved into it above, so none of
    // them may be read afterwards.
    auto saving = formApi->saveRecord(std::move(request));
    SaveRecordResponseDto response = co_await std::move(saving);
    co_return response;
}

// Both arguments have the same type, so a swapped call still compiles: the row comes first, then
// the table.
QCoro::Task<DeleteRecordResponseDto> SettingsFormController::deleteRecord(std::int64_t rowNum, std::int64_t tableId) {
    const std::shared_ptr<FormBuilderApi> formApi = api();
    auto deleting = formApi->deleteRecord(rowNum, tableId);
    DeleteRecordResponseDto response = co_await std::move(deleting);
    co_return response;
}

} // namespace vl
