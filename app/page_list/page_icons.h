#pragma once

#include "app/api/dto/page_dto.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace vl {

// The icon names the service stores for pages and shortcuts, normalised (trimmed, lower case, without
// "-", "_" and spaces), each with the name of its icon in the bundled icon font.
const std::vector<std::pair<const char*, const char*>>& lucideIconTable();

// Trims, lower-cases and drops every "-", "_" and space: "File-Text " gives "filetext".
QString normaliseIconName(const QString& name);

// The font's icon name for a stored icon name; none when the name is absent, blank or unknown.
std::optional<QString> lucideIconByName(const std::optional<QString>& name);

// The icon of a page row: its own icon when known, else by its place in the tree.
QString pageIcon(const PageDto& page, bool hasChildren, bool expanded);

} // namespace vl
