#pragma once

#include "app/screens/page/page_widget_dispatcher.h"

namespace vl {

// The builders of the design, media, tab and file group views; none for any other view.
PageWidgetBuilder designWidgetBuilder(PageWidgetView view);

} // namespace vl
