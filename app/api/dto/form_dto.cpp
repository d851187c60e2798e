/*
 * Turns a form definition into plain values from the top down: the form reads its fields, and each
 * field reads its options, visibility conditions and connection. Members that the types have no
 * place for still go through the dto::check helpers and are then dropped. Nothing here catches an
 * exception from the reader, so one that gets out of a nested read leaves the caller without a
 * form.
 */
#include "app/api/dto/form_dto.h"

#include "app/api/dto/dto_reading.h"

namespace vl {

SelectOptionDto SelectOptionDto::fromJson(const kit::JsonReader& json) {
    return {json.text("label"), json.text("value")};
}

VisibilityConditionDto VisibilityConditionDto::fromJson(const kit::JsonReader& json) {
    VisibilityConditionDto condition;
    condition.referenceWidgetId = json.text("referenceWidgetId");
    // The fallback repeats the struct's own default, so keep the two equal.
    condition.operator_ = json.text("operator", QStringLiteral("=="));
    condition.value = json.optValue("value");
    condition.logic = json.optText("logic");
    dto::checkText(json, "id");
    return condition;
}

ConnectionConfigDto ConnectionConfigDto::fromJson(const kit::JsonReader& json) {
    dto::optTableId(json);
    dto::checkText(json, "tableType");
    dto::checkInteger(json, "columnId");
    dto::checkText(json, "mode");
    dto::checkText(json, "selectionType");
    // There is nothing to fill in; the calls above matter only for the failures they can raise.
    return {};
}

FormFieldDto FormFieldDto::fromJson(const kit::JsonReader& json) {
    FormFieldDto field;
    field.id = json.text("id");
    field.name = json.text("name");
    field.label = json.optText("label");
    field.type = json.text("type", QStringLiteral("text-input"));
    field.order = json.integer("order");
    field.required = json.flag("required");
    field.placeholder = json.optText("placeholder");
    field.defaultValue = json.optValue("defaultValue");
    field.options =
        json.objectList("options", [](const kit::JsonReader& option) { return SelectOptionDto::fromJson(option); });
    field.visibilityConditions = json.objectList("visibilityConditions", [](const kit::JsonReader& condition) {
        return VisibilityConditionDto::fromJson(condition);
    });
    field.showInList = json.flag("showInList");
    dto::checkFlag(json, "multiple");
    // The result is dropped on purpose: a connection is read for its checks and leaves no trace in
    // the field.
    if (const auto connection = json.optReader("connectionConfig"))
        ConnectionConfigDto::fromJson(*connection);
    return field;
}

FormDto FormDto::fromJson(const kit::JsonReader& json) {
    FormDto form;
    form.name = json.text("name");
    form.fields = json.objectList("fields", [](const kit::JsonReader& field) { return FormFieldDto::fromJson(field); });
    dto::checkText(json, "id");
    dto::checkInteger(json, "width");
    dto::checkInteger(json, "height");
    // Only one of the two keys is checked: with useDataList present, useDatagrid is not looked at.
    dto::checkFlag(json, json.has("useDataList") ? "useDataList" : "useDatagrid");
    dto::checkFlag(json, "listFirst");
    return form;
}

} // namespace vl
