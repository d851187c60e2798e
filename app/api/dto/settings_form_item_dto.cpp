/*
 * Reads one settings form from JSON and derives the key under which its records are stored.
 */
#include "app/api/dto/settings_form_item_dto.h"

#include "app/api/dto/dto_reading.h"

namespace vl {

SettingsFormItemDto SettingsFormItemDto::fromJson(const kit::JsonReader& json) {
    SettingsFormItemDto item;
    item.id = json.integer("id");
    item.formId = json.text("formId");
    item.formName = json.text("formName");
    item.icon = json.optText("icon");
    dto::checkInteger(json, "displayOrder");
    dto::checkText(json, "accessLevel");
    return item;
}

// Built from the numeric id, not from formId: id 7 gives "settings-form:7".
QString SettingsFormItemDto::inputStoreKey() const { return QStringLiteral("settings-form:") + QString::number(id); }

} // namespace vl
