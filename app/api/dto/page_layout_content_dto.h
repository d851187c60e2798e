#pragma once

#include "app/api/dto/widget_config_dto.h"

#include <QList>

namespace vl {

// One section of a page layout; read for its shape.
struct PageSectionMetaDto {
    std::optional<QString> id;
    std::optional<QString> name;

    static PageSectionMetaDto fromJson(const kit::JsonReader& json);
};

// A page layout's own record; read for its shape.
struct PageLayoutDto {
    QList<PageSectionMetaDto> sections;

    static PageLayoutDto fromJson(const kit::JsonReader& json);
};

// The answer to a layout request: the page's widgets in layout order.
struct PageLayoutContentDto {
    QList<WidgetConfigDto> widgets;

    static PageLayoutContentDto fromJson(const kit::JsonReader& json);
};

} // namespace vl
