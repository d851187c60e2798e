#pragma once

#include "app/api/form_builder_api.h"
#include "kit/state/notifier.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace vl {

struct SettingsFormState {
    QList<SettingsFormItemDto> forms;
    friend bool operator==(const SettingsFormState&, const SettingsFormState&) = default;
};

// The company's settings forms for the signed-in member; every other settings-form call passes
// through to the form-builder API unchanged (its failures reach the caller).
class SettingsFormController : public kit::AsyncNotifier<SettingsFormState> {
public:
    QCoro::Task<SettingsFormState> build() override;
    // Loading, then the list or the error; never throws.
    QCoro::Task<void> refresh();

    QCoro::Task<FormDto> loadFormDefinition(QString formId);
    // `entryId` is the settings entry's id in decimal.
    QCoro::Task<FormRecordHistoryDto> loadRecordHistory(QString formId, QString entryId);
    // `fields` are {fieldName (the field id), value} in the order the form collects them; a new record
    // has no row number.
    QCoro::Task<SaveRecordResponseDto> saveRecord(QList<QPair<QString, QString>> fields, QString formId,
                                                  std::optional<std::int64_t> rowNum, QString entryId);
    QCoro::Task<DeleteRecordResponseDto> deleteRecord(std::int64_t rowNum, std::int64_t tableId);

private:
    std::shared_ptr<FormBuilderApi> api() const;
};

// "settings-form:" followed by the entry id.
QString settingsFormWidgetId(const QString& entryId);

namespace detail {
inline const auto formBuilderApiProvider = kit::makeProvider<std::shared_ptr<FormBuilderApi>>(
    [](kit::Ref) { return formBuilderApi(); }, {QStringLiteral("formBuilderApiProvider")});
} // namespace detail

inline const auto settingsFormControllerProvider = kit::makeNotifierProvider<SettingsFormController>(
    kit::sessionScoped(QStringLiteral("settingsFormControllerProvider")));

} // namespace vl
