/*
 * Reads the stored records of one form, turning every field value into text so that callers need
 * not know its JSON kind. Each record keeps its fields as a list of pairs rather than a map, which
 * preserves their order and makes a lookup by name a linear scan.
 */
#include "app/api/dto/form_record_history_dto.h"
#include "kit/json/json_reader.h"

#include "app/api/dto/dto_reading.h"
#include "kit/json/json_text_form.h"

namespace vl {

FormRecordDto FormRecordDto::fromJson(const kit::JsonReader& json) {
    FormRecordDto record;
    record.rowNum = json.integer("rowNum");
    if (const auto* fields = json.optObject("fields")) {
        for (const auto& member : *fields)
            record.fields.append({kit::toQString(std::string_view(member.key().data(), member.key().size())),
                                  kit::jsonTextForm(member.value())});
    }
    dto::checkText(json, "cycleKey");
    dto::checkText(json, "updatedBy");
    return record;
}

QString FormRecordDto::field(const QString& name) const {
    for (const auto& [key, value] : fields) {
        if (key == name)
            return value;
    }
    // A field whose text is empty gives the same result, so callers cannot tell it from a missing
    // one.
    return {};
}

FormRecordHistoryDto FormRecordHistoryDto::fromJson(const kit::JsonReader& json) {
    FormRecordHistoryDto history;
    // An absent table id becomes 0.
    history.tableId = dto::optTableId(json).value_or(0);
    history.items = json.objectList("items", [](const kit::JsonReader& item) { return FormRecordDto::fromJson(item); });
    dto::checkInteger(json, "totalCount");
    return history;
}

} // namespace vl
