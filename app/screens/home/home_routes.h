#pragma once

#include "app/util/route_context.h"
#include "kit/router/typed_route.h"

namespace vl {

// "/tools/:toolId": the tool's title travels as the extra.
inline const kit::router::TypedRoute<QString> toolRunRoute{QStringLiteral("/tools/:toolId")};

// Opens a path of the web application ("/m/meeting-notes") in the page web view, with no page of its own,
// on the navigator shown now.
void openWebAppPath(const RouterSlot& router, const QString& path);

// Where the meeting recording opens.
inline QString meetingNoteRecordLocation() { return QStringLiteral("/meeting-note/record"); }

// The home tab's branch.
std::vector<kit::router::Route> homeTabRoutes(const RouteContext& context);
// The inbox tab's branch.
std::vector<kit::router::Route> inboxTabRoutes(const RouteContext& context);
// Pages of this area shown over the shell.
std::vector<kit::router::Route> homeRoutes(const RouteContext& context);

} // namespace vl
