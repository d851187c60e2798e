/*
 * Maps each view kind to a function that builds its widget from a PageWidgetContext. The boards
 * and the one-row widget are built here and passed through followingTitle, which keeps their title
 * in step with PageFacts; the design kinds and the file group are handed to designWidgetBuilder;
 * the charts get a frame of callbacks, so they can use the page's card without knowing it. No view
 * is made here until the returned function is called, and the boards, charts and explorers then
 * dereference the context's container, so it must be set by that time.
 */
#include "app/screens/page/page_widget_dispatcher.h"
#include "app/screens/page/widgets/page_widget_builders.h"

#include "app/screens/board/boards/board_frame.h"
#include "app/screens/board/boards/calendar_board_view.h"
#include "app/screens/board/boards/feed_board_view.h"
#include "app/screens/board/boards/kanban_board_view.h"
#include "app/screens/board/boards/timeline_board_view.h"
#include "app/screens/board/charts/chart_view.h"
#include "app/screens/board/charts/member_chart_view.h"
#include "app/screens/board/grid/grid_board_view.h"
#include "app/images/auth_image.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/page/widget_card.h"
#include "app/screens/page/widgets/explorer_views.h"
#include "app/screens/page/widgets/one_row_widget.h"
#include "app/screens/page/web/torvel_html_view.h"

#include <QPointer>

namespace vl {
namespace {

// What the chart widgets borrow from the page: its card, read-denied card and authorized image.
charts::ChartWidgetFrame pageChartFrame(kit::ProviderContainer* container) {
    // The initializers are positional, so their order has to match the members of
    // ChartWidgetFrame; the fourth is left empty. The image callback keeps the container as a
    // plain pointer, so the container must outlive the chart that holds the callback.
    return {[](QWidget* content, const QString& title) -> QWidget* { return new WidgetCard(content, title); },
            []() -> QWidget* { return new TableReadDeniedCard; },
            [container](const QString& uri) -> QWidget* { return new AuthImage(*container, uri, ImageFit::Cover); },
            {}};
}

// A view shown with the page's title takes the new title when the page list brings one.
template <class View>
QWidget* followingTitle(const PageWidgetContext& c, QWidget* built) {
    // The cast goes by the runtime type: a builder that returned some other widget, or null, gives
    // null here, and its result is passed on unchanged.
    auto* view = qobject_cast<View*>(built);
    // Outside a page there are no facts to follow, and the view keeps the title it was built with.
    if (!view || !c.host.facts)
        return built;
    const QPointer<PageFacts> facts = c.host.facts;
    // The view is the connection's context object, so Qt drops the connection when the view is
    // destroyed and the lambda cannot run on a deleted view. It captures a QPointer, which turns
    // null once the facts are gone.
    QObject::connect(facts, &PageFacts::changed, view, [view, facts] {
        if (facts)
            view->setPageTitle(facts->title());
    });
    return built;
}

// The card title of the explorer widgets: the widget type's name, in the current language.
LocalizedTitle typeLabel(const QString& type) {
    // The type text is captured by value because the label is worked out later, when the caller's
    // context may no longer exist. Calling it again with other localizations gives the name in
    // that language.
    return [type](const AppLocalizations& l) { return widgetTypeLabel(l, type); };
}

} // namespace

// The one place a view plugs into the dispatcher: return its builder here once it is built. A view left
// at none is shown as a widget card with its type's name, so a page never dead-ends on it.
PageWidgetBuilder pageWidgetBuilder(PageWidgetView view) {
    // The switch has no default, so a compiler that warns about unhandled enumerators can point at
    // a view added to PageWidgetView but not here.
    switch (view) {
    // The grid draws its own card outline: it is not wrapped in the widget card.
    case PageWidgetView::GridBoard:
    case PageWidgetView::DocumentBoard:
        // Passes no column choice, which is the one difference from the form board below; both
        // build the same GridBoardView with the same navigation.
        return [](const PageWidgetContext& c) {
            return followingTitle<GridBoardView>(
                c, makeGridBoardView(*c.host.container, c.widget, c.pageTitle, std::nullopt,
                                     GridNavigation{c.host.router, c.pageId}));
        };
    case PageWidgetView::FormBoard:
        // Hands on the context's selectedColumnIds as they are; when the form names no columns the
        // optional is empty, and the call is then the same as the plain grid's.
        return [](const PageWidgetContext& c) {
            return followingTitle<GridBoardView>(
                c, makeGridBoardView(*c.host.container, c.widget, c.pageTitle, c.selectedColumnIds,
                                     GridNavigation{c.host.router, c.pageId}));
        };
    case PageWidgetView::TextDesign:
        return designWidgetBuilder(view);
    case PageWidgetView::DescriptionDesign:
        return designWidgetBuilder(view);
    case PageWidgetView::ShortcutDesign:
        return designWidgetBuilder(view);
    case PageWidgetView::WebPageDesign:
        return designWidgetBuilder(view);
    case PageWidgetView::ImageDesign:
        return designWidgetBuilder(view);
    case PageWidgetView::VideoDesign:
        return designWidgetBuilder(view);
    case PageWidgetView::Chart:
        return [](const PageWidgetContext& c) {
            return charts::makeChartView(*c.host.container, c.widget, pageChartFrame(c.host.container));
        };
    case PageWidgetView::MemberChart:
        return [](const PageWidgetContext& c) {
            return charts::makeMemberChartView(*c.host.container, c.widget, pageChartFrame(c.host.container));
        };
    case PageWidgetView::TorvelHtml:
        return [](const PageWidgetContext& context) -> QWidget* { return new TorvelHtmlView(context); };
    // Like the grid, these boards draw their own card outline.
    case PageWidgetView::KanbanBoard:
        return [](const PageWidgetContext& c) {
            return followingTitle<boards::BoardState>(
                c, boards::makeKanbanBoardView(*c.host.container, c.widget, c.pageTitle));
        };
    case PageWidgetView::CalendarBoard:
        return [](const PageWidgetContext& c) {
            return followingTitle<boards::BoardState>(
                c, boards::makeCalendarBoardView(*c.host.container, c.widget, c.pageTitle));
        };
    case PageWidgetView::TimelineBoard:
        return [](const PageWidgetContext& c) {
            return followingTitle<boards::BoardState>(
                c, boards::makeTimelineBoardView(*c.host.container, c.widget, c.pageTitle));
        };
    case PageWidgetView::FeedBoard:
        return [](const PageWidgetContext& c) {
            // The image callback outlives this call, while the context is just a reference, so the
            // container pointer is copied out and captured instead of the context.
            kit::ProviderContainer* container = c.host.container;
            return followingTitle<boards::FeedBoardView>(
                c, boards::makeFeedBoardView(*container, c.widget, c.pageTitle,
                                             [container](const QString& uri) -> QWidget* {
                                                 return new AuthImage(*container, uri, ImageFit::Cover);
                                             }));
        };
    case PageWidgetView::FileGroup:
        return designWidgetBuilder(view);
    case PageWidgetView::OneRow:
        return [](const PageWidgetContext& c) -> QWidget* {
            return followingTitle<OneRowWidget>(c, new OneRowWidget(*c.host.container, c.widget, c.pageTitle,
                                                                    RowWidgetServices::from(*c.host.container)));
        };
    case PageWidgetView::LastUpdate:
        // Built without followingTitle: its card title is the type's name, which does not depend
        // on the page's title.
        return [](const PageWidgetContext& c) -> QWidget* {
            return new LastUpdateView(typeLabel(c.widget.type), RowWidgetServices::from(*c.host.container));
        };
    case PageWidgetView::DataExplorer:
        return [](const PageWidgetContext& c) -> QWidget* {
            return new DataExplorerView(*c.host.container, c.pageTitle, typeLabel(c.widget.type),
                                        RowWidgetServices::from(*c.host.container),
                                        GridNavigation{c.host.router, c.pageId});
        };
    case PageWidgetView::FileExplorer:
        return [](const PageWidgetContext& c) -> QWidget* {
            return new FileExplorerView(*c.host.container, typeLabel(c.widget.type),
                                        RowWidgetServices::from(*c.host.container));
        };
    case PageWidgetView::AutoImport:
        return [](const PageWidgetContext& c) -> QWidget* { return new AutoImportView(c.widget); };
    case PageWidgetView::TabDesign:
        return designWidgetBuilder(view);
    }
    // Reached when the value matches no enumerator, as after a cast from an integer; the empty
    // function stands for a view that is not built.
    return {};
}

} // namespace vl
