/*
 * Reads an opened tool with its buttons and data views, each list element going through its own
 * reader. Ids are required at all three levels; the modes fall back to the defaults of their
 * structs.
 */
#include "app/api/dto/torvel_tool_run.h"

#include "app/api/dto/dto_reading.h"

namespace vl {

TorvelToolAction TorvelToolAction::fromJson(const kit::JsonReader& json) {
    TorvelToolAction action;
    action.id = dto::requiredText(json, "id");
    action.location = json.text("location", action.location);
    action.photo = json.text("photo", action.photo);
    // The label is checked but not kept.
    dto::checkText(json, "label");
    return action;
}

TorvelToolViewRef TorvelToolViewRef::fromJson(const kit::JsonReader& json) {
    TorvelToolViewRef view;
    view.id = dto::requiredText(json, "id");
    // The kind is checked as well, then dropped: only the id of a view stays.
    dto::checkText(json, "kind");
    return view;
}

TorvelToolRun TorvelToolRun::fromJson(const kit::JsonReader& json) {
    TorvelToolRun run;
    run.id = dto::requiredText(json, "id");
    run.name = json.text("name");
    run.document = json.text("document");
    run.actions = json.objectList("actions", [](kit::JsonReader& a) { return TorvelToolAction::fromJson(a); });
    run.placeMode = json.text("placeMode", run.placeMode);
    run.views = json.objectList("views", [](kit::JsonReader& v) { return TorvelToolViewRef::fromJson(v); });
    return run;
}

} // namespace vl
