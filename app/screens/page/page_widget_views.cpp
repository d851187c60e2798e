#include "app/screens/page/page_widget_dispatcher.h"
#include "app/screens/page/web/torvel_html_view.h"

namespace vl {

// The one place a view plugs into the dispatcher: return its builder here once it is built. A view left
// at none is shown as a widget card with its type's name, so a page never dead-ends on it.
PageWidgetBuilder pageWidgetBuilder(PageWidgetView view) {
    switch (view) {
    case PageWidgetView::GridBoard:
        return {};
    case PageWidgetView::FormBoard:
        return {};
    case PageWidgetView::DocumentBoard:
        return {};
    case PageWidgetView::TextDesign:
        return {};
    case PageWidgetView::DescriptionDesign:
        return {};
    case PageWidgetView::ShortcutDesign:
        return {};
    case PageWidgetView::WebPageDesign:
        return {};
    case PageWidgetView::ImageDesign:
        return {};
    case PageWidgetView::VideoDesign:
        return {};
    case PageWidgetView::Chart:
        return {};
    case PageWidgetView::MemberChart:
        return {};
    case PageWidgetView::TorvelHtml:
        return [](const PageWidgetContext& context) -> QWidget* { return new TorvelHtmlView(context); };
    case PageWidgetView::KanbanBoard:
        return {};
    case PageWidgetView::CalendarBoard:
        return {};
    case PageWidgetView::TimelineBoard:
        return {};
    case PageWidgetView::FeedBoard:
        return {};
    case PageWidgetView::FileGroup:
        return {};
    case PageWidgetView::OneRow:
        return {};
    case PageWidgetView::LastUpdate:
        return {};
    case PageWidgetView::DataExplorer:
        return {};
    case PageWidgetView::FileExplorer:
        return {};
    case PageWidgetView::AutoImport:
        return {};
    case PageWidgetView::TabDesign:
        return {};
    }
    return {};
}

} // namespace vl
