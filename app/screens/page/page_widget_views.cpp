#include "app/screens/page/page_widget_dispatcher.h"
#include "app/screens/page/widgets/page_widget_builders.h"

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
        return {};
    case PageWidgetView::MemberChart:
        return {};
    case PageWidgetView::TorvelHtml:
        return {};
    case PageWidgetView::KanbanBoard:
        return {};
    case PageWidgetView::CalendarBoard:
        return {};
    case PageWidgetView::TimelineBoard:
        return {};
    case PageWidgetView::FeedBoard:
        return {};
    case PageWidgetView::FileGroup:
        return designWidgetBuilder(view);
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
        return designWidgetBuilder(view);
    }
    return {};
}

} // namespace vl
