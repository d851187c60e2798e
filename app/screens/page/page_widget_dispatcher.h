#pragma once

#include "app/api/dto/widget_config_dto.h"
#include "app/screens/page/page_layout_scope.h"
#include "app/util/route_context.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace vl {

class AppLocalizations;

namespace kit {
class ProviderContainer;
} // namespace kit

// What every widget view may need beyond its widget: the state container and a way to open a location
// ("/page/<id>") above the current screen.
struct PageWidgetHost {
    kit::ProviderContainer* container = nullptr;
    std::function<void(const QString& location)> open;
    // The page's title and access level as they change; null outside a page.
    QPointer<PageFacts> facts;
    // The app's router, for views that open screens of their own (a grid's sub-table); none in tests.
    RouterSlot router;
};

// The views that page widgets are shown with. Several types share one view.
enum class PageWidgetView {
    GridBoard,
    FormBoard, // the grid board showing the selected columns
    DocumentBoard,
    TextDesign,
    DescriptionDesign,
    ShortcutDesign,
    WebPageDesign,
    ImageDesign,
    VideoDesign,
    Chart,
    MemberChart,
    TorvelHtml,
    KanbanBoard,
    CalendarBoard,
    TimelineBoard,
    FeedBoard,
    FileGroup,
    OneRow,
    LastUpdate,
    DataExplorer,
    FileExplorer,
    AutoImport,
    TabDesign,
};

// Everything a view is built from.
struct PageWidgetContext {
    PageWidgetHost host;
    WidgetConfigDto widget;
    QString pageTitle;
    std::optional<QString> accessLevel;
    QString pageId;
    // The depth the widget was dispatched at; a tab widget hands its own tabs depth + 1.
    int depth = 0;
    // A form board's chosen columns, when it names any.
    std::optional<QList<std::int64_t>> selectedColumnIds;

    // The page's title and access level as they are now, for views built later (tabs, slots, dialogs):
    // inside a page they follow the page list, elsewhere they are the values above.
    QString currentPageTitle() const { return host.facts ? host.facts->title() : pageTitle; }
    std::optional<QString> currentAccessLevel() const { return host.facts ? host.facts->accessLevel() : accessLevel; }
};

using PageWidgetBuilder = std::function<QWidget*(const PageWidgetContext&)>;

// The view of an exact, case-sensitive type text; none for a type the app does not show.
std::optional<PageWidgetView> pageWidgetViewFor(const QString& type);

// The builder of a view, or none while that view is not built: the dispatcher then shows the widget as a
// plain widget card with its type's name. Each view plugs in at one line of page_widget_views.cpp.
PageWidgetBuilder pageWidgetBuilder(PageWidgetView view);

// A form board's "selectedColumnIds": its numeric elements as integers (fractions cut), or none when the
// value is not a non-empty list.
std::optional<QList<std::int64_t>> formBoardSelectedColumnIds(const WidgetConfigDto& widget);

// The localized name of a widget type; an unknown type (or an alias without a type) is its own name.
QString widgetTypeLabel(const AppLocalizations& l10n, const QString& type);

// The view of one page widget. A widget whose table is switched off gets the inactive-table card; a type
// the app does not show gets a notice that sends the member to the web; a tab widget deeper than one tab
// inside another gets the tabs-inside-tabs notice.
QWidget* buildPageWidget(const PageWidgetHost& host, const WidgetConfigDto& widget,
                         const std::optional<QString>& accessLevel, const QString& pageId, const QString& pageTitle,
                         int depth = 0);

} // namespace vl
