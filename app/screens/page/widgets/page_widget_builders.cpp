/*
 * Chooses, from the view kind alone, the function that will later make that view's widget from a
 * page context. Nothing is built during the choice, and the returned lambdas capture nothing, so
 * they hold no state between calls. A widget can be absent in two ways, as an empty builder or as
 * a builder that returns null, and a caller has to handle both.
 */
#include "app/screens/page/widgets/page_widget_builders.h"

#include "app/api/file_api.h"
#include "kit/state/provider_container.h"
#include "app/screens/page/widgets/design_views.h"
#include "app/screens/page/widgets/file_group_view.h"
#include "app/screens/page/widgets/media_views.h"
#include "app/screens/page/widgets/tab_design_view.h"
#include "app/screens/page/widgets/widget_style.h"

namespace vl {

PageWidgetBuilder designWidgetBuilder(PageWidgetView view) {
    using V = PageWidgetView;
    switch (view) {
    case V::TextDesign:
        return [](const PageWidgetContext& c) -> QWidget* { return new TextDesignView(c); };
    case V::DescriptionDesign:
        return [](const PageWidgetContext& c) -> QWidget* { return new DescriptionDesignView(c.widget, openExternal); };
    case V::ShortcutDesign:
        return [](const PageWidgetContext& c) -> QWidget* { return new ShortcutDesignView(c, openExternal); };
    case V::WebPageDesign:
        return [](const PageWidgetContext& c) -> QWidget* { return new WebPageDesignView(c.widget, openExternal); };
    case V::ImageDesign:
        return [](const PageWidgetContext& c) -> QWidget* {
            // The file API is read from the host's container when the widget is made, so a context
            // without a container gives null here.
            return c.host.container ? new ImageDesignView(c.host.container->read(fileApiProvider), c.widget) : nullptr;
        };
    case V::VideoDesign:
        return [](const PageWidgetContext& c) -> QWidget* { return new VideoDesignView(c.widget); };
    case V::FileGroup:
        return [](const PageWidgetContext& c) -> QWidget* {
            return c.host.container
                       ? new FileGroupView(*c.host.container, c.host.container->read(fileApiProvider), c.widget)
                       : nullptr;
        };
    case V::TabDesign:
        return [](const PageWidgetContext& c) -> QWidget* { return new TabDesignView(c); };
    default:
        return {};
    }
}

} // namespace vl
