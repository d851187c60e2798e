#pragma once

#include "app/l10n/app_localizations.h"
#include "app/util/route_context.h"
#include "kit/state/provider.h"

#include <QString>

#include <vector>

namespace vl {

// Where a tab sits on the side rail: in the upper group, in the lower group (after "Open on the web"),
// or as the member's avatar at the bottom.
enum class RailPlace { Upper, Lower, Avatar };

// One tab of the main shell. Its index in appTabs() is its branch index in the router's shell and its
// position on the bottom bar.
struct AppTab {
    QString path;      // the branch's first location
    char32_t barIcon;  // on the bottom bar
    char32_t railIcon; // on the side rail (unused for the avatar)
    QString railName;  // object name of its rail button
    QString (AppLocalizations::*label)() const;
    const kit::Provider<int>* badge; // unread count shown on the tab; null for none
    RailPlace railPlace;
    RouteContribution routes; // the branch's routes
};

// The tabs in branch order: home, page, inbox, messenger, profile.
const std::vector<AppTab>& appTabs();

// The index of the tab whose branch starts at `path`; -1 for none.
int appTabIndex(const QString& path);

} // namespace vl
