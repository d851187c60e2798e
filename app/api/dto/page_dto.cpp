/*
 * Reads one page of the page tree as a flat value; the tree exists only through parentId, which is
 * not resolved here. Some members are checked and not stored.
 */
#include "app/api/dto/page_dto.h"

#include "app/api/dto/dto_reading.h"

namespace vl {

PageDto PageDto::fromJson(const kit::JsonReader& json) {
    PageDto page;
    page.id = json.text("id");
    page.name = json.text("name");
    page.description = json.optText("description");
    dto::checkText(json, "layoutId");
    page.parentId = json.optText("parentId");
    page.icon = json.optText("icon");
    page.order = json.integer("order");
    // A page is active and visible unless the answer says otherwise, matching the struct's
    // defaults.
    page.isActive = json.flag("isActive", true);
    page.isVisible = json.flag("isVisible", true);
    page.defaultExpanded = json.flag("defaultExpanded");
    page.isSelectorBox = json.flag("isSelectorBox");
    dto::checkText(json, "shortName");
    page.accessLevel = json.optText("accessLevel");
    dto::checkText(json, "createdAt");
    page.updatedAt = json.text("updatedAt");
    return page;
}

} // namespace vl
