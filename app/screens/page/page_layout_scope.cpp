/*
 * Hands a page's widget list and its title and access level to views below it. A view finds the
 * list by walking up its parents to the nearest scope, and the scope shares one read-only list
 * instead of copying it. Both classes compare before they store, so their signals stand for a
 * replacement.
 */
#include "app/screens/page/page_layout_scope.h"

namespace vl {

PageLayoutScope::PageLayoutScope(QWidget* parent)
    : QWidget(parent), widgets_(std::make_shared<const QList<WidgetConfigDto>>()) {
    setObjectName(QStringLiteral("pageLayoutScope"));
}

void PageLayoutScope::setWidgets(PageWidgetList widgets) {
    // widgets_ is kept non-null, because of() dereferences it unchecked.
    if (!widgets)
        widgets = std::make_shared<const QList<WidgetConfigDto>>();
    if (widgets == widgets_)
        return;
    widgets_ = std::move(widgets);
    emit widgetsChanged();
}

PageLayoutScope* PageLayoutScope::scopeOf(const QWidget* context) {
    for (const QWidget* w = context; w; w = w->parentWidget())
        if (auto* scope = qobject_cast<PageLayoutScope*>(const_cast<QWidget*>(w)))
            return scope;
    return nullptr;
}

QList<WidgetConfigDto> PageLayoutScope::of(const QWidget* context) {
    const PageLayoutScope* scope = scopeOf(context);
    return scope ? *scope->widgets() : QList<WidgetConfigDto>{};
}

void PageFacts::set(QString title, std::optional<QString> accessLevel) {
    if (title == title_ && accessLevel == accessLevel_)
        return;
    title_ = std::move(title);
    accessLevel_ = std::move(accessLevel);
    emit changed();
}

} // namespace vl
