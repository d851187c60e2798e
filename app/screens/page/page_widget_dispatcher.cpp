/*
 * Turns one widget configuration of a page into the QWidget that shows it. The type string is
 * first mapped to a view, the view is mapped to a builder, and the builder receives a context made
 * for this one call. Notice cards stand in for an inactive table, a type without a view and tabs
 * nested too deeply, while a view that yields no widget falls back to a plain titled card. Type
 * names are resolved separately from views, through an alias table and a label table, so a type
 * can have a readable name without having a view.
 */
#include "app/screens/page/page_widget_dispatcher.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/screens/page/widget_card.h"
#include "app/theme/bind_style.h"
#include "kit/ui/icon_font.h"

#include <QHash>
#include <QLabel>
#include <QVBoxLayout>

namespace vl {

namespace {

using Label = QString (AppLocalizations::*)() const;

// Maps exact, case-sensitive type names to views. Several types may share one view: "barChart" and
// "pieChart" both give Chart, and "galleryBoard" and "fileUploader" both give FileGroup. The
// concrete type is not lost by this, because the builder's context carries the whole widget
// configuration. A type left out here ends in the "not in app" notice, even if it has a label.
const QHash<QString, PageWidgetView>& viewTable() {
    using V = PageWidgetView;
    // A function-local static is filled on the first call and then shared, so lookups do not
    // rebuild the hash and nothing depends on the initialization order between source files.
    static const QHash<QString, V> table = {
        {QStringLiteral("gridBoard"), V::GridBoard},
        {QStringLiteral("textDesign"), V::TextDesign},
        {QStringLiteral("descriptionDesign"), V::DescriptionDesign},
        {QStringLiteral("shortcutDesign"), V::ShortcutDesign},
        {QStringLiteral("webPageDesign"), V::WebPageDesign},
        {QStringLiteral("imageDesign"), V::ImageDesign},
        {QStringLiteral("videoDesign"), V::VideoDesign},
        {QStringLiteral("barChart"), V::Chart},
        {QStringLiteral("lineChart"), V::Chart},
        {QStringLiteral("pieChart"), V::Chart},
        {QStringLiteral("scatterChart"), V::Chart},
        {QStringLiteral("cardChart"), V::Chart},
        {QStringLiteral("gaugeChart"), V::Chart},
        {QStringLiteral("memberChart"), V::MemberChart},
        {QStringLiteral("torvelHtml"), V::TorvelHtml},
        {QStringLiteral("kanbanBoard"), V::KanbanBoard},
        {QStringLiteral("calendarBoard"), V::CalendarBoard},
        {QStringLiteral("timelineBoard"), V::TimelineBoard},
        {QStringLiteral("feedBoard"), V::FeedBoard},
        {QStringLiteral("galleryBoard"), V::FileGroup},
        {QStringLiteral("fileUploader"), V::FileGroup},
        {QStringLiteral("detailFileUploader"), V::FileGroup},
        {QStringLiteral("formBoard"), V::FormBoard},
        {QStringLiteral("documentBoard"), V::DocumentBoard},
        {QStringLiteral("block"), V::OneRow},
        {QStringLiteral("longTextExtended"), V::OneRow},
        {QStringLiteral("codeExtended"), V::OneRow},
        {QStringLiteral("voteExtended"), V::OneRow},
        {QStringLiteral("logExtended"), V::OneRow},
        {QStringLiteral("noteExtended"), V::OneRow},
        {QStringLiteral("lastUpdateExtended"), V::LastUpdate},
        {QStringLiteral("dataExplorer"), V::DataExplorer},
        {QStringLiteral("fileExplorer"), V::FileExplorer},
        {QStringLiteral("autoImport"), V::AutoImport},
        {QStringLiteral("tabDesign"), V::TabDesign},
    };
    return table;
}

// Alternative type names and the type whose name they take; the names listed without a type are labelled
// as themselves, like any name missing here.
const QHash<QString, QString>& aliasTable() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("text"), QStringLiteral("textDesign")},
        {QStringLiteral("tabs"), QStringLiteral("tabDesign")},
        {QStringLiteral("file-uploader"), QStringLiteral("fileUploader")},
        {QStringLiteral("viewer-explorer"), QStringLiteral("dataExplorer")},
        {QStringLiteral("sub-viewer-explorer"), QStringLiteral("dataExplorer")},
        {QStringLiteral("external-viewer-explorer"), QStringLiteral("dataExplorer")},
        {QStringLiteral("file-explorer"), QStringLiteral("fileExplorer")},
        {QStringLiteral("note"), QStringLiteral("noteExtended")},
        {QStringLiteral("document"), QStringLiteral("noteExtended")},
    };
    return table;
}

// Holds member function pointers instead of finished strings, so a label is read from whichever
// localization object is passed at the time and follows a language change. The table is wider than
// the view table: "sidebarDesign", "headerIconDesign", "noteExplorer" and "documentExplorer" have
// a label but no view, which gives their notice card a readable name. A new type in the view table
// needs an entry here too, or its raw type name is displayed.
const QHash<QString, Label>& labelTable() {
    static const QHash<QString, Label> table = {
        {QStringLiteral("block"), &AppLocalizations::pageWidgetBlock},
        {QStringLiteral("textDesign"), &AppLocalizations::pageWidgetTextDesign},
        {QStringLiteral("imageDesign"), &AppLocalizations::pageWidgetImageDesign},
        {QStringLiteral("videoDesign"), &AppLocalizations::pageWidgetVideoDesign},
        {QStringLiteral("tabDesign"), &AppLocalizations::pageWidgetTabDesign},
        {QStringLiteral("shortcutDesign"), &AppLocalizations::pageWidgetShortcutDesign},
        {QStringLiteral("webPageDesign"), &AppLocalizations::pageWidgetWebPageDesign},
        {QStringLiteral("descriptionDesign"), &AppLocalizations::pageWidgetDescriptionDesign},
        {QStringLiteral("sidebarDesign"), &AppLocalizations::pageWidgetSidebarDesign},
        {QStringLiteral("headerIconDesign"), &AppLocalizations::pageWidgetHeaderIconDesign},
        {QStringLiteral("torvelHtml"), &AppLocalizations::pageWidgetTorvelHtml},
        {QStringLiteral("autoImport"), &AppLocalizations::pageWidgetAutoImport},
        {QStringLiteral("gridBoard"), &AppLocalizations::pageWidgetGridBoard},
        {QStringLiteral("calendarBoard"), &AppLocalizations::pageWidgetCalendarBoard},
        {QStringLiteral("kanbanBoard"), &AppLocalizations::pageWidgetKanbanBoard},
        {QStringLiteral("timelineBoard"), &AppLocalizations::pageWidgetTimelineBoard},
        {QStringLiteral("feedBoard"), &AppLocalizations::pageWidgetFeedBoard},
        {QStringLiteral("galleryBoard"), &AppLocalizations::pageWidgetGalleryBoard},
        {QStringLiteral("formBoard"), &AppLocalizations::pageWidgetFormBoard},
        {QStringLiteral("documentBoard"), &AppLocalizations::pageWidgetDocumentBoard},
        {QStringLiteral("barChart"), &AppLocalizations::pageWidgetBarChart},
        {QStringLiteral("lineChart"), &AppLocalizations::pageWidgetLineChart},
        {QStringLiteral("pieChart"), &AppLocalizations::pageWidgetPieChart},
        {QStringLiteral("scatterChart"), &AppLocalizations::pageWidgetScatterChart},
        {QStringLiteral("cardChart"), &AppLocalizations::pageWidgetCardChart},
        {QStringLiteral("gaugeChart"), &AppLocalizations::pageWidgetGaugeChart},
        {QStringLiteral("memberChart"), &AppLocalizations::pageWidgetMemberChart},
        {QStringLiteral("fileUploader"), &AppLocalizations::pageWidgetFileUploader},
        {QStringLiteral("detailFileUploader"), &AppLocalizations::pageWidgetDetailFileUploader},
        {QStringLiteral("dataExplorer"), &AppLocalizations::pageWidgetDataExplorer},
        {QStringLiteral("fileExplorer"), &AppLocalizations::pageWidgetFileExplorer},
        {QStringLiteral("noteExplorer"), &AppLocalizations::pageWidgetNoteExplorer},
        {QStringLiteral("documentExplorer"), &AppLocalizations::pageWidgetDocumentExplorer},
        {QStringLiteral("longTextExtended"), &AppLocalizations::pageWidgetLongTextExtended},
        {QStringLiteral("codeExtended"), &AppLocalizations::pageWidgetCodeExtended},
        {QStringLiteral("voteExtended"), &AppLocalizations::pageWidgetVoteExtended},
        {QStringLiteral("logExtended"), &AppLocalizations::pageWidgetLogExtended},
        {QStringLiteral("lastUpdateExtended"), &AppLocalizations::pageWidgetLastUpdateExtended},
        {QStringLiteral("noteExtended"), &AppLocalizations::pageWidgetNoteExtended},
    };
    return table;
}

// The icon of a view's placeholder body.
QString viewIcon(PageWidgetView view) {
    using V = PageWidgetView;
    // Views without a case of their own, such as GridBoard, FormBoard, DocumentBoard, OneRow and
    // DataExplorer, take the "table" icon from the default branch. A newly added view lands there
    // as well, usually without a compiler warning, since the default covers it.
    switch (view) {
    case V::Chart:
        return QStringLiteral("chart-column");
    case V::MemberChart:
        return QStringLiteral("users");
    case V::KanbanBoard:
        return QStringLiteral("square-kanban");
    case V::CalendarBoard:
        return QStringLiteral("calendar");
    case V::TimelineBoard:
        return QStringLiteral("chart-gantt");
    case V::FeedBoard:
        return QStringLiteral("rss");
    case V::FileGroup:
    case V::FileExplorer:
        return QStringLiteral("folder-open");
    case V::ImageDesign:
        return QStringLiteral("image");
    case V::VideoDesign:
        return QStringLiteral("video");
    case V::TextDesign:
    case V::DescriptionDesign:
        return QStringLiteral("type");
    case V::ShortcutDesign:
    case V::WebPageDesign:
        return QStringLiteral("link");
    case V::TorvelHtml:
        return QStringLiteral("code-xml");
    case V::TabDesign:
        return QStringLiteral("panels-top-left");
    case V::LastUpdate:
        return QStringLiteral("history");
    case V::AutoImport:
        return QStringLiteral("import");
    default:
        return QStringLiteral("table");
    }
}

// A widget whose view is not built yet: the plain frame with its type's name over a quiet box.
QWidget* plainWidgetCard(const WidgetConfigDto& widget, PageWidgetView view) {
    auto* body = new QLabel;
    body->setObjectName(QStringLiteral("widgetCardBody"));
    body->setAlignment(Qt::AlignCenter);
    body->setMinimumHeight(96);
    // The pixmap and the style sheet are both set inside the binding because both take colours
    // from the theme; set once outside it, they would keep the colours of the theme that was
    // active at creation.
    bindStyle(body, [body, view](const kit::theme::ThemeData& theme) {
        // The icon is rendered for the label's device pixel ratio as it is when this callback
        // runs, which keeps it sharp on scaled displays.
        body->setPixmap(kit::ui::IconFont::instance().pixmap(viewIcon(view), 28, QColor::fromRgba(theme.colors.outline),
                                                             body->devicePixelRatioF()));
        // QColor::name() without a format gives "#rrggbb", so an alpha value in the theme colour
        // does not reach the style sheet.
        body->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;")
                                .arg(QColor::fromRgba(theme.colors.surfaceContainerLow).name()));
    });
    auto* card = new WidgetCard(body, widgetTypeLabel(currentLocalizations(), widget.type));
    card->setObjectName(QStringLiteral("page-widget-") + widget.id);
    card->setProperty("widgetType", widget.type);
    // The label check covers a card without a title label. The type is captured by value because
    // the callback can run after the widget reference has ended. New text goes through the card's
    // setTitle instead of directly into the label, the same card that received the initial title
    // in its constructor.
    if (auto* title = card->titleLabel())
        bindText(
            title, [type = widget.type](const AppLocalizations& l) { return widgetTypeLabel(l, type); },
            [card](const QString& text) { card->setTitle(text); });
    return card;
}

} // namespace

// Looks up the type as given, without resolving aliases. "textDesign" gives TextDesign, while
// "text" gives nullopt although widgetTypeLabel has a name for it, so buildPageWidget shows "text"
// as a notice under the textDesign label.
std::optional<PageWidgetView> pageWidgetViewFor(const QString& type) {
    const auto found = viewTable().constFind(type);
    if (found == viewTable().constEnd())
        return std::nullopt;
    return *found;
}

// Reads the form's column choice from the widget's properties. A missing key, a value that is not
// an array and an empty array all give nullopt, meaning no selection was stored. Order and
// duplicates are kept as they appear in the array.
std::optional<QList<std::int64_t>> formBoardSelectedColumnIds(const WidgetConfigDto& widget) {
    const auto* value = widget.properties.if_contains("selectedColumnIds");
    if (!value || !value->is_array() || value->get_array().empty())
        return std::nullopt;
    QList<std::int64_t> ids;
    // JSON numbers can arrive as signed, unsigned or floating point, so each kind is converted;
    // 12.0 becomes 12, and a fraction is cut off. Other elements are skipped: [5, "x", 7.0] gives
    // 5 and 7, and ["x"] gives an empty list, which is still a value and differs from nullopt.
    for (const auto& element : value->get_array()) {
        if (element.is_int64())
            ids.append(element.get_int64());
        else if (element.is_uint64())
            ids.append(static_cast<std::int64_t>(element.get_uint64()));
        else if (element.is_double())
            ids.append(static_cast<std::int64_t>(element.get_double()));
    }
    return ids;
}

// Resolves an alias in a single step, so an alias must point straight at a name in the label
// table: "tabs" becomes "tabDesign", whose label is then returned. A name that is no alias passes
// through unchanged.
QString widgetTypeLabel(const AppLocalizations& l10n, const QString& type) {
    const QString resolved = aliasTable().value(type, type);
    const auto found = labelTable().constFind(resolved);
    // Without a label the caller gets back the type string it passed in, so an unknown type stays
    // identifiable on screen.
    if (found == labelTable().constEnd())
        return type;
    return (l10n.*(*found))();
}

// The checks run from the most general to the most specific, and the first that matches decides
// the card. No parent is given to the cards created here, so the caller has to put the result into
// a layout or otherwise take ownership.
QWidget* buildPageWidget(const PageWidgetHost& host, const WidgetConfigDto& widget,
                         const std::optional<QString>& accessLevel, const QString& pageId, const QString& pageTitle,
                         int depth) {
    // Comes before the view lookup, so an inactive table is reported even for a type that has no
    // view. Both conditions are needed: the inactive flag has no effect on a widget without a
    // table id.
    if (widget.dataTableId && widget.dataTableInactive)
        return new TableInactiveCard;
    const std::optional<PageWidgetView> view = pageWidgetViewFor(widget.type);
    if (!view) {
        // A copy for the callback, which builds its text from the localization it is handed and
        // may run again after the widget reference is gone.
        const QString type = widget.type;
        return new NoticeCard(
            QStringLiteral("construction"),
            [type](const AppLocalizations& l) { return l.pageWidgetNotInApp(widgetTypeLabel(l, type)); },
            QStringLiteral("coming-soon-") + widget.id);
    }
    // Tabs are accepted at depth 0 and 1 and replaced by a notice from depth 2 on. Other views are
    // not limited by depth.
    if (*view == PageWidgetView::TabDesign && depth > 1)
        return new NoticeCard(QStringLiteral("panels-top-left"),
                              [](const AppLocalizations& l) { return l.pageTabsInTabs(); });
    // The values are matched by position, so their order has to follow the declaration of
    // PageWidgetContext. The last one, the selected columns, stays empty for every view except
    // FormBoard.
    PageWidgetContext context{host, widget, pageTitle, accessLevel, pageId, depth, std::nullopt};
    // Only tabs raise the depth. Tabs at depth 0 get a context depth of 1 and tabs at depth 1 get
    // 2; when that value is passed back here for a widget inside them, further tabs at 2 meet the
    // limit above.
    if (*view == PageWidgetView::TabDesign)
        context.depth = depth + 1;
    if (*view == PageWidgetView::FormBoard)
        context.selectedColumnIds = formBoardSelectedColumnIds(widget);
    // There are two ways to reach the plain card below: the view has no builder, or its builder
    // returns null for this context. A builder can therefore decline a widget without leaving a
    // gap on the page.
    if (const PageWidgetBuilder build = pageWidgetBuilder(*view))
        if (QWidget* built = build(context))
            return built;
    return plainWidgetCard(widget, *view);
}

} // namespace vl
