/*
 * Reads the content of a page layout, of which only the widgets are kept. The layout and the
 * active section are still read in full when present, so an exception from either stops the read
 * before the widgets are reached.
 */
#include "app/api/dto/page_layout_content_dto.h"

#include "app/api/dto/dto_reading.h"

namespace vl {

PageSectionMetaDto PageSectionMetaDto::fromJson(const kit::JsonReader& json) {
    return {json.optText("id"), json.optText("name")};
}

PageLayoutDto PageLayoutDto::fromJson(const kit::JsonReader& json) {
    PageLayoutDto layout;
    layout.sections = json.objectList(
        "sections", [](const kit::JsonReader& section) { return PageSectionMetaDto::fromJson(section); });
    dto::checkText(json, "id");
    dto::checkText(json, "pageId");
    dto::checkText(json, "createdAt");
    dto::checkText(json, "updatedAt");
    return layout;
}

PageLayoutContentDto PageLayoutContentDto::fromJson(const kit::JsonReader& json) {
    PageLayoutContentDto content;
    // The returned layout is dropped; the call serves only to check its sections and texts.
    if (const auto layout = json.optReader("layout"))
        PageLayoutDto::fromJson(*layout);
    // The active section is dropped too, so callers cannot learn from the result which one it was.
    if (const auto section = json.optReader("activeSection"))
        PageSectionMetaDto::fromJson(*section);
    content.widgets =
        json.objectList("widgets", [](const kit::JsonReader& widget) { return WidgetConfigDto::fromJson(widget); });
    return content;
}

} // namespace vl
