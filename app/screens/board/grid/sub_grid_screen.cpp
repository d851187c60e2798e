/*
 * Opens and runs the screen that lists the sub-rows of one parent row. openSubGrid packs
 * everything the screen needs into a SubGridRequest and pushes it through the router or, without
 * one, through the nearest Navigator. The screen starts its first load when it is first shown;
 * load() then fetches the metadata if it is not yet held, followed by the next page of rows, and
 * appends them. What is visible is derived in refresh() from the request, metadata, rows, total,
 * loading flag and last failure, so code that changes this state must call refresh() afterwards.
 * The free functions decide which columns appear and how id cells read.
 */
#include "app/screens/board/grid/sub_grid_screen.h"

#include "app/api/error_messages.h"
#include "app/screens/board/grid/grid_card_list.h"
#include "app/screens/board/grid/grid_widgets.h"
#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "app/widgets/progress_ring.h"
#include "kit/async/detached.h"
#include "kit/json/json_reader.h"
#include "kit/router/navigator.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"

#include <boost/json/value.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace vl {

namespace {

// The pointer refers into `map` and is valid only as long as `map` is. A missing key and a value
// that is not an object both give null, so callers treat a malformed config as absent.
const boost::json::object* sharedConfig(const boost::json::object& map) {
    const auto it = map.find("subGridSharedConfig");
    return it != map.end() && it->value().is_object() ? &it->value().as_object() : nullptr;
}

// A value for a type test: its text, without "_", lower-cased, with one "block" cut from its end.
QString normalisedType(const boost::json::value* value) {
    if (!value || !value->is_string())
        return {};
    QString text = kit::toQString(value->as_string());
    // Underscores and case go first so that the suffix test sees one spelling: "ROW_ID_BLOCK"
    // becomes "ROWIDBLOCK", then "rowidblock", then "rowid".
    text.remove(QLatin1Char('_'));
    text = text.toLower();
    if (text.endsWith(QStringLiteral("block")))
        text.chop(5);
    return text;
}

} // namespace

// Excluded columns come from the widget's config alone, while the id-column switch falls back to
// the table's config when the widget leaves it unset.
SubGridDisplay SubGridDisplay::from(const boost::json::object& widgetProps,
                                    const std::optional<boost::json::object>& viewerSetting) {
    SubGridDisplay display;
    const boost::json::object* own = sharedConfig(widgetProps);
    if (own) {
        const auto it = own->find("excludeColumnIds");
        if (it != own->end() && it->value().is_array()) {
            for (const boost::json::value& entry : it->value().as_array()) {
                // Ids may arrive as numbers or as text: 12, 12.7 and " 12 " all give 12, while
                // "12a", NaN and entries of other kinds are skipped without rejecting the rest of
                // the list.
                if (entry.is_int64()) {
                    display.excludedColumnIds.insert(entry.as_int64());
                } else if (entry.is_uint64()) {
                    display.excludedColumnIds.insert(std::int64_t(entry.as_uint64()));
                } else if (entry.is_double()) {
                    if (std::isfinite(entry.as_double()))
                        display.excludedColumnIds.insert(std::int64_t(std::trunc(entry.as_double())));
                } else if (entry.is_string()) {
                    bool ok = false;
                    const std::int64_t id = kit::toQString(entry.as_string()).trimmed().toLongLong(&ok);
                    if (ok)
                        display.excludedColumnIds.insert(id);
                }
            }
        }
    }
    const boost::json::value* show = nullptr;
    if (own) {
        const auto it = own->find("showIdColumn");
        // A null counts as unset and lets the table's setting decide. Any other value, even one
        // that is not a bool, blocks that fallback.
        if (it != own->end() && !it->value().is_null())
            show = &it->value();
    }
    if (!show && viewerSetting) {
        if (const boost::json::object* table = sharedConfig(*viewerSetting)) {
            const auto it = table->find("showIdColumn");
            if (it != table->end())
                show = &it->value();
        }
    }
    // Only a real `false` hides the id columns. With nothing set, or with a string such as "no",
    // the first half is true and they stay visible.
    display.showIdColumns = !(show && show->is_bool()) || show->as_bool();
    return display;
}

bool isRowIdColumn(const ViewerColumnDto& column) {
    if (column.blockType) {
        // Wrapping the text in a JSON value lets both sources of the type share normalisedType.
        // Either source is enough to make this a row-id column.
        const boost::json::value type(column.blockType->toStdString());
        if (normalisedType(&type) == QStringLiteral("rowid"))
            return true;
    }
    if (column.setting) {
        const auto it = column.setting->find("viewerType");
        if (it != column.setting->end() && normalisedType(&it->value()) == QStringLiteral("rowid"))
            return true;
    }
    return false;
}

// Two passes put the id columns first and otherwise keep the incoming order. The exclusion list is
// not consulted for id columns; only showIdColumns governs them. For ids 1 (plain), 2 (row id), 3
// ("parent_row_num") and 4 (plain), with 2 and 4 excluded, the result is 2, 1, or just 1 when id
// columns are hidden.
QList<ViewerColumnDto> subGridColumns(const QList<ViewerColumnDto>& columns, const SubGridDisplay& display) {
    QList<ViewerColumnDto> out;
    if (display.showIdColumns) {
        for (const ViewerColumnDto& column : columns) {
            if (isRowIdColumn(column))
                out.append(column);
        }
    }
    for (const ViewerColumnDto& column : columns) {
        if (isRowIdColumn(column) || column.columnName == QStringLiteral("parent_row_num") ||
            display.excludedColumnIds.contains(column.columnId))
            continue;
        out.append(column);
    }
    return out;
}

// The row query, the screen title, the id cells and the route location all take the key from here,
// so they agree on which row is meant. It also supplies a sub-row's own key.
std::int64_t subGridParentKey(const ViewerRowDto& parent) { return parent.dataRowId.value_or(parent.rowNum); }

ViewerRowDto subGridDisplayedRow(const ViewerRowDto& subRow, const QList<ViewerColumnDto>& shown,
                                 std::int64_t parentKey) {
    QStringList idKeys;
    for (const ViewerColumnDto& column : shown) {
        if (isRowIdColumn(column))
            idKeys.append(QString::number(column.columnId));
    }
    if (idKeys.isEmpty())
        return subRow;
    // Works on a copy, so the loaded row keeps its original cells. Cells are keyed by the column
    // id as text, and each shown id column gets the same pair: parent key 7 and own key 3 give
    // "7-3".
    ViewerCells cells = subRow.cells;
    const QString pair = QString::number(parentKey) + QLatin1Char('-') + QString::number(subGridParentKey(subRow));
    for (const QString& key : idKeys)
        cells.insert(key, pair);
    return subRow.withCells(std::move(cells));
}

// --- screen

SubGridScreen::SubGridScreen(std::optional<SubGridRequest> request, std::function<void()> back, QWidget* parent)
    : QWidget(parent), request_(std::move(request)), back_(std::move(back)) {
    setObjectName(QStringLiteral("subGridScreen"));
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground);
    bindStyle(this, [this](const kit::theme::ThemeData& t) {
        setStyleSheet(QStringLiteral("QWidget#subGridScreen, QWidget#subGridPage { background: %1; }")
                          .arg(QColor::fromRgba(t.scaffoldBackground).name()));
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("subGridBar"));
    bar->setProperty("variant", "appBar");
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(4, 4, 12, 4);
    barRow->setSpacing(4);
    auto* backButton = grid::iconButton(
        QStringLiteral("subGridBack"), QStringLiteral("arrow-left"), 20, &kit::theme::ColorScheme::onSurface,
        [](const AppLocalizations& l) { return l.gridBack(); }, bar);
    connect(backButton, &QToolButton::clicked, this, [this] { goBack(); });
    barRow->addWidget(backButton);
    title_ = new ElidedLabel(bar);
    title_->setObjectName(QStringLiteral("subGridTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setProperty("textRole", "appBarTitle");
    title_->setMinimumWidth(0);
    // With the Ignored policy and no minimum width, a long title can't force the bar wider; the
    // label just takes the space that is left.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    barRow->addWidget(title_, 1);
    column->addWidget(bar);

    auto* bodyHolder = new QWidget(this);
    // Shows one body page at a time; refresh() picks which one.
    stack_ = new QStackedLayout(bodyHolder);
    column->addWidget(bodyHolder, 1);

    // progress_ is the centring holder, not the ring, which is why the ring is looked up with
    // findChild when its colour is bound.
    progress_ = grid::centred(new ProgressRing(28, 3), bodyHolder);
    progress_->setObjectName(QStringLiteral("subGridProgress"));
    stack_->addWidget(progress_);

    denied_ = new QWidget(bodyHolder);
    auto* deniedColumn = new QVBoxLayout(denied_);
    deniedColumn->setContentsMargins(16, 16, 16, 16);
    deniedColumn->addWidget(grid::makeReadDeniedCard(denied_));
    deniedColumn->addStretch(1);
    stack_->addWidget(denied_);

    failed_ = new QWidget(bodyHolder);
    failed_->setObjectName(QStringLiteral("subGridFailed"));
    auto* failedColumn = new QVBoxLayout(failed_);
    failedColumn->addStretch(1);
    auto* failedText = grid::roleLabel("bodyMedium", failed_);
    failedText->setAlignment(Qt::AlignCenter);
    bindText(failedText, [](const AppLocalizations& l) { return l.gridFailedToLoad(); });
    failedColumn->addWidget(failedText);
    retry_ = grid::button(
        "subgrid-retry", "text", [](const AppLocalizations& l) { return l.gridRetry(); }, failed_);
    // Retrying uses the same load() as the first fetch and the load-more button; it carries on
    // from the rows already held.
    connect(retry_, &QPushButton::clicked, this, [this] { kit::startDetached("grid", load()); });
    failedColumn->addWidget(retry_, 0, Qt::AlignHCenter);
    // Reached without its request there is nothing to retry: the way back takes its place.
    leave_ = grid::button(
        "subgrid-leave", "text", [](const AppLocalizations& l) { return l.gridBack(); }, failed_);
    connect(leave_, &QPushButton::clicked, this, [this] { goBack(); });
    failedColumn->addWidget(leave_, 0, Qt::AlignHCenter);
    failedColumn->addStretch(1);
    stack_->addWidget(failed_);

    empty_ = new QWidget(bodyHolder);
    auto* emptyColumn = new QVBoxLayout(empty_);
    auto* emptyText = grid::roleLabel("bodyMedium", empty_);
    emptyText->setObjectName(QStringLiteral("subGridEmpty"));
    emptyText->setAlignment(Qt::AlignCenter);
    grid::setOutlineColour(emptyText);
    bindText(emptyText, [](const AppLocalizations& l) { return l.gridNoSubRows(); });
    emptyColumn->addWidget(emptyText, 1);
    stack_->addWidget(empty_);

    scroll_ = new QScrollArea(bodyHolder);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width, so with the horizontal bar off its contents must fit
    // that width.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(scroll_);
    page->setObjectName(QStringLiteral("subGridPage"));
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(16, 12, 16, 16);
    pageColumn->setSpacing(8);
    count_ = grid::roleLabel("bodySmall", page);
    count_->setObjectName(QStringLiteral("subGridCount"));
    pageColumn->addWidget(count_);
    list_ = new GridCardList(true, page);
    pageColumn->addWidget(list_);
    moreRing_ = new ProgressRing(22, 2.5, page);
    moreRing_->setObjectName(QStringLiteral("subGridMoreProgress"));
    pageColumn->addWidget(moreRing_, 0, Qt::AlignHCenter);
    // Created without a caption because the text includes the number of rows left, which refresh()
    // fills in.
    more_ = grid::button("subgrid-load-more", "outlined", {}, page);
    connect(more_, &QPushButton::clicked, this, [this] { kit::startDetached("grid", load()); });
    pageColumn->addWidget(more_, 0, Qt::AlignHCenter);
    pageColumn->addStretch(1);
    scroll_->setWidget(page);
    stack_->addWidget(scroll_);
    grid::bindRingColour(moreRing_);
    grid::bindRingColour(progress_->findChild<ProgressRing*>());

    // refresh() uses the widget pointers assigned above, which have no initial value, so this
    // binding and the first call must stay after the last widget is created.
    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
    refresh();
}

void SubGridScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget can be shown many times. Without this flag each new show would call load() again
    // and append another page.
    if (!started_) {
        started_ = true;
        if (request_)
            kit::startDetached("grid", load());
    }
}

// Prefers the callback given at construction. Otherwise only the nearest enclosing navigator is
// popped, and with neither nothing happens.
void SubGridScreen::goBack() {
    if (back_) {
        back_();
        return;
    }
    // Opened without a way back: the navigator that holds the screen closes it.
    for (QWidget* parent = parentWidget(); parent; parent = parent->parentWidget())
        if (auto* navigator = qobject_cast<kit::router::Navigator*>(parent)) {
            navigator->pop();
            return;
        }
}

// Reads the full text because the label may display a shortened form.
QString SubGridScreen::title() const { return title_->fullText(); }

QCoro::Task<void> SubGridScreen::load() {
    // Two overlapping loads would start from the same offset and append the same rows twice, so a
    // call made during a load returns at once.
    if (loading_ || !request_)
        co_return;
    // Taken before the first suspension, since the screen may be destroyed while a request is
    // pending. After the last await, on success or failure, it must be checked before any member
    // is touched.
    const kit::LifeToken alive = guard_.token();
    loading_ = true;
    failure_ = nullptr;
    refresh();
    // Everything needed across the awaits is copied into locals, so the coroutine can go from the
    // metadata to the rows without reading the screen's members.
    const std::shared_ptr<BoardDataSource> source = request_->source;
    const std::int64_t subTableId = request_->subTableId;
    const std::int64_t parentTableId = request_->parentTableId;
    const std::int64_t parentKey = subGridParentKey(request_->parentRow);
    // The rows already held set the starting point: 0 at first, then 30 once 30 rows are loaded.
    const std::int64_t offset = rows_.size();
    std::optional<ViewerMetaDto> meta = meta_;
    try {
        if (!meta) {
            auto loading = source->loadMeta(subTableId, std::nullopt);
            meta = co_await std::move(loading);
        }
        auto paging = source->loadSubGridRows(parentTableId, parentKey, offset);
        ViewerRowsDto page = co_await std::move(paging);
        if (!alive)
            co_return;
        // Metadata and rows are stored only after both requests succeed. If the rows fail on the
        // first load, meta_ stays empty and a retry fetches the metadata again.
        meta_ = std::move(meta);
        rows_.append(page.rows);
        total_ = page.totalRows;
    } catch (...) {
        if (!alive)
            co_return;
        // Kept rather than rethrown, so that refresh() can tell a denied read from other failures.
        failure_ = std::current_exception();
    }
    // Must be cleared before refresh(), or the progress ring would stay up in place of the result.
    loading_ = false;
    refresh();
}

// Rebuilds the visible state from the members and starts no loading, so it can be called at any
// time once the constructor has made the widgets.
void SubGridScreen::refresh() {
    const AppLocalizations& l10n = currentLocalizations();
    if (!request_) {
        title_->setFullText(l10n.gridViewSubTable());
        stack_->setCurrentWidget(failed_);
        retry_->hide();
        leave_->show();
        return;
    }
    leave_->hide();
    const std::int64_t parentKey = subGridParentKey(request_->parentRow);
    title_->setFullText(meta_ ? l10n.gridSubTableTitle(meta_->group.groupName, QString::number(parentKey))
                              : l10n.gridViewSubTable());
    // The first matching branch wins. No metadata during a load means no page has succeeded yet,
    // so the ring fills the body. Failures take over the body only while there are no rows; if a
    // later page fails, the list stays and the load-more button returns. The empty page is what
    // remains when nothing is loading, failed or listed.
    if (!meta_ && loading_) {
        stack_->setCurrentWidget(progress_);
    } else if (rows_.isEmpty() && failure_ && isTableReadDeniedError(failure_)) {
        stack_->setCurrentWidget(denied_);
    } else if (rows_.isEmpty() && failure_) {
        stack_->setCurrentWidget(failed_);
    } else if (!rows_.isEmpty()) {
        stack_->setCurrentWidget(scroll_);
        const QList<ViewerColumnDto> shown =
            subGridColumns(meta_ ? meta_->columns : QList<ViewerColumnDto>{}, request_->display);
        count_->setText(l10n.gridRowCount(int(total_)));
        list_->cardModel()->setCardContext(shown, request_->subTableId, int(shown.size()), false);
        std::vector<GridCardEntry> entries;
        entries.reserve(std::size_t(rows_.size()));
        // The whole list is built anew from rows_ on each refresh, with the row number giving each
        // card its key, such as "subrow-12".
        for (const ViewerRowDto& row : rows_) {
            GridCardEntry entry;
            entry.kind = GridCardEntry::Kind::row;
            entry.key = QStringLiteral("subrow-") + QString::number(row.rowNum);
            entry.row = subGridDisplayedRow(row, shown, parentKey);
            entries.push_back(std::move(entry));
        }
        list_->cardModel()->setEntries(std::move(entries));
        // With 30 of 75 rows held, the button is offered with "45" as the number left. During a
        // load the ring takes its place, and at 75 rows both are hidden.
        const bool more = rows_.size() < total_;
        moreRing_->setVisible(more && loading_);
        more_->setVisible(more && !loading_);
        more_->setText(l10n.gridLoadMore(QString::number(total_ - rows_.size())));
    } else {
        stack_->setCurrentWidget(empty_);
    }
}

// --- navigation

std::vector<kit::router::Route> gridRoutes(const RouteContext& context) {
    RouterSlot router = context.router;
    // This path is relative to "/page" and must stay in step with the full pattern in
    // subGridRoute.
    kit::router::Route sub =
        routing::route(QStringLiteral(":id/subgrid/:key"), [router](const kit::router::RouteState& state) -> QWidget* {
            // The request travels as the route's extra data, and the key in the path is not read
            // here. If the route is reached without that data, the screen shows its failed page
            // with a way back.
            return new SubGridScreen(subGridRoute.extraOf(state), [router] {
                if (router && *router)
                    (*router)->pop();
            });
        });
    sub.transition = kit::router::PageTransition::SlideRight;
    return {sub};
}

// `context` and `navigation` are not owned by the coroutine, so they are used only before it first
// suspends. The other arguments are taken by value and live in its frame.
QCoro::Task<void> openSubGrid(QWidget* context, const GridNavigation& navigation, ViewerRowDto parentRow,
                              std::int64_t parentTableId, std::optional<boost::json::object> viewerSetting,
                              std::shared_ptr<BoardDataSource> source, std::int64_t subTableId,
                              boost::json::object widgetProps) {
    SubGridRequest request;
    request.display = SubGridDisplay::from(widgetProps, viewerSetting);
    request.source = std::move(source);
    request.parentTableId = parentTableId;
    request.subTableId = subTableId;
    request.parentRow = std::move(parentRow);
    // Built before the request is moved into the push, and from request.parentRow because the
    // parameter has already been moved from.
    const QString location = QStringLiteral("/page/%1/subgrid/%2")
                                 .arg(QString::fromLatin1(QUrl::toPercentEncoding(navigation.pageId)))
                                 .arg(subGridParentKey(request.parentRow));
    if (navigation.router && *navigation.router) {
        auto pushing = subGridRoute.push(**navigation.router, std::move(request), location);
        co_await std::move(pushing);
        co_return;
    }
    // No router: the nearest navigator around the board holds the screen.
    kit::router::Navigator* navigator = nullptr;
    // The search starts at `context` itself and stops at the first navigator. If there is none, no
    // screen opens and the task completes straight away.
    for (QWidget* parent = context; parent && !navigator; parent = parent->parentWidget())
        navigator = qobject_cast<kit::router::Navigator*>(parent);
    if (!navigator)
        co_return;
    // A QPointer turns null when the navigator is destroyed, so a late call to go back does
    // nothing.
    QPointer<kit::router::Navigator> holder(navigator);
    kit::router::PageEntry entry;
    entry.key = location;
    entry.location = location;
    entry.transition = kit::router::PageTransition::SlideRight;
    // The builder holds its own copy of the request and copies it again for each screen, so
    // running it twice gives two complete screens.
    entry.build = [request, holder]() -> QWidget* {
        return new SubGridScreen(request, [holder] {
            if (holder)
                holder->pop();
        });
    };
    kit::router::Completion done = navigator->push(std::move(entry));
    co_await done;
}

} // namespace vl
