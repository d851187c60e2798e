/*
 * Shows one row of a board table as a card on a page. The first show starts load(), which fills
 * meta_ and row_ or sets error_; face() turns that state into one kind of display, and rebuild()
 * makes a new card for it. Settings in the widget's properties choose the row, the columns and the
 * look. A tap opens a sheet on a controller holding just this row, and the edited row is then
 * copied back into row_. If some edits are still unconfirmed, that controller is kept in doubt_
 * and goes on updating row_ until they settle.
 */
#include "app/screens/page/widgets/one_row_widget.h"

#include "app/api/board_views_api.h"
#include "app/api/error_messages.h"
#include "app/api/file_api.h"
#include "app/board/board_config.h"
#include "app/board/board_data_source.h"
#include "app/board/board_rows_controller.h"
#include "app/board/cells/cell_codecs.h"
#include "app/board/cells/cell_display.h"
#include "app/screens/board/cells/cell_value_view.h"
#include "app/screens/board/grid/grid_row_sheet.h"
#include "app/board/table_write_access.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/screens/page/widget_card.h"
#include "app/widgets/flow_layout.h"
#include "app/screens/page/widgets/note_document_view.h"
#include "app/screens/page/widgets/row_widget_parts.h"
#include "app/screens/page/widgets/widget_style.h"
#include "app/theme/bind_style.h"
#include "app/theme/theme_colors.h"
#include "app/widgets/progress_ring.h"
#include "kit/async/detached.h"
#include "kit/http/http_error.h"
#include "kit/json/json_reader.h"
#include "kit/state/provider_container.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/snack_bar_host.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vl {
namespace {

// The type that shows a list of columns. Other types show only the first configured column, and
// load() ignores the row setting for this one.
const QString kBlock = QStringLiteral("block");

using kit::theme::rgba;

// Relative luminance and contrast ratio as the accessibility guidelines define them.
double luminanceOf(const QColor& colour) {
    // Undoes the sRGB curve, because the channel weights hold only for linear light. A channel of
    // 0.5 becomes about 0.214, not 0.5.
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// The order of the two colours does not matter, since the lighter one always goes on top. Results
// run from 1 for equal colours to 21 for black on white (1.05 / 0.05).
double contrastOf(const QColor& a, const QColor& b) {
    const double la = luminanceOf(a);
    const double lb = luminanceOf(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The theme's ink where it reads on the fill (4.5:1, body text); on a fill the design chose, which a theme
// change leaves as it is, a dark or a light ink by the fill's luminance. Black or white always reaches 4.5:1.
QColor inkReadableOn(const QColor& fill, const QColor& themeInk) {
    constexpr double kReadable = 4.5;
    if (contrastOf(themeInk, fill) >= kReadable)
        return themeInk;
    const QColor dark(0x0F, 0x17, 0x2A);
    const QColor white(Qt::white);
    // Dark must both read and do at least as well as white, so on a deep fill white is taken
    // instead.
    if (contrastOf(dark, fill) >= kReadable && contrastOf(dark, fill) >= contrastOf(white, fill))
        return dark;
    // Black is for the narrow middle band where neither ink reads. On a fill of luminance 0.2,
    // white gives 1.05 / 0.25 = 4.2 and the dark ink about 4.25, while pure black gives 0.25 /
    // 0.05 = 5.
    return contrastOf(white, fill) >= kReadable ? white : QColor(Qt::black);
}

// A row fetched by number; a row the service does not have is no row, not a failure.
QCoro::Task<std::optional<ViewerRowDto>> singleRowOrNone(std::shared_ptr<BoardViewsApi> views, std::int64_t tableId,
                                                         std::int64_t rowNum) {
    try {
        auto asking = views->singleRow(tableId, rowNum);
        std::optional<ViewerRowDto> row = co_await std::move(asking);
        co_return row;
    } catch (const kit::http::HttpError& error) {
        // Only 404 means the row is absent. Other statuses are thrown on, so that load() shows
        // them as an error with a retry button and not as an empty widget.
        if (error.statusCode() != 404)
            throw;
    }
    co_return std::nullopt;
}

// The parameters are taken by value so that the coroutine frame owns them. The get_if pointers
// below point into that copy of the pick and stay valid across the awaits.
QCoro::Task<std::optional<ViewerRowDto>> fetchPickedRow(std::shared_ptr<BoardViewsApi> views, std::int64_t tableId,
                                                        RowPick pick) {
    if (const auto* sorted = std::get_if<PickSorted>(&pick)) {
        const QString field = sorted->field;
        auto asking = views->firstRowSorted(tableId, field);
        std::optional<ViewerRowDto> row = co_await std::move(asking);
        co_return row;
    }
    if (const auto* specific = std::get_if<PickSpecific>(&pick)) {
        const std::int64_t rowNum = specific->rowNum;
        auto asking = singleRowOrNone(views, tableId, rowNum);
        std::optional<ViewerRowDto> row = co_await std::move(asking);
        co_return row;
    }
    // What remains is the oldest row, taken as the lowest row number: 12, 5, 9 gives 5. This needs
    // two requests, and a row deleted between them comes back as 404 and so as no row.
    auto listing = views->rowFields(tableId);
    const QList<std::int64_t> rowNums = co_await std::move(listing);
    // Must come before min_element, whose result on an empty list is the end iterator and cannot
    // be read.
    if (rowNums.isEmpty())
        co_return std::nullopt;
    const std::int64_t oldest = *std::min_element(rowNums.begin(), rowNums.end());
    auto asking = singleRowOrNone(views, tableId, oldest);
    std::optional<ViewerRowDto> row = co_await std::move(asking);
    co_return row;
}

} // namespace

// Fills in the services the container provides. The mail launcher is not among them and keeps its
// default unless the caller sets it.
RowWidgetServices RowWidgetServices::from(kit::ProviderContainer& container) {
    RowWidgetServices services;
    services.dataSource = container.read(boardDataSourceProvider);
    services.views = container.read(boardViewsApiProvider);
    services.files = container.read(fileApiProvider);
    return services;
}

// Turns the design's row setting into a pick. A missing or unknown mode gives the oldest row, so a
// widget always has some rule for its row.
RowPick rowPickFor(const boost::json::object& properties, const QString& type) {
    const QString mode = design::text(properties, "defaultDisplayRow").value_or(QString());
    if (mode == QLatin1String("specificRow")) {
        if (const auto n = design::wholeNumber(design::find(properties, "specificRowId"), true))
            return PickSpecific{*n};
        // A specific row without a usable number falls back to the oldest row instead of showing
        // nothing.
        return PickOldest{};
    }
    if (mode == QLatin1String("recentModified"))
        return PickSorted{QStringLiteral("_updatedAt")};
    if (mode == QLatin1String("recentCreated")) {
        // For these types "recentCreated" gives the oldest row, while a vote or a log sorts by
        // creation time. "recentModified" above makes no such difference between types.
        if (type == QLatin1String("noteExtended") || type == QLatin1String("codeExtended") ||
            type == QLatin1String("longTextExtended"))
            return PickOldest{};
        return PickSorted{QStringLiteral("_createdAt")};
    }
    return PickOldest{};
}

// The columns to show, in the design's order. A non-empty "columnIds" wins over "columnId": [7, 9]
// with a single 4 gives 7 and 9, an empty list with 4 gives 4.
QList<std::int64_t> blockColumnIds(const boost::json::object& properties) {
    const auto* ids = design::find(properties, "columnIds");
    if (ids && ids->is_array() && !ids->get_array().empty()) {
        QList<std::int64_t> out;
        for (const auto& element : ids->get_array())
            if (const auto n = design::wholeNumber(&element, true))
                out.append(*n);
        // Elements that are not whole numbers are dropped. If none is left the result is empty,
        // and "columnId" is not tried.
        return out;
    }
    if (const auto n = design::wholeNumber(design::find(properties, "columnId"), true))
        return {*n};
    return {};
}

// Reads the choices out of a cell text: "choices=[Yes, No,,]" gives Yes and No, as pieces are
// trimmed and empty ones dropped. The match ends at the first closing bracket and does not cross a
// line break, so a choice can hold neither a comma nor that bracket. Without a match the list is
// empty, and extendedBody() shows the cell in the ordinary way.
QStringList voteChoices(const QString& cellText) {
    static const QRegularExpression pattern(QStringLiteral("choices=\\[(.*?)\\]"));
    const QRegularExpressionMatch match = pattern.match(cellText);
    if (!match.hasMatch())
        return {};
    QStringList out;
    for (const QString& piece : match.captured(1).split(QLatin1Char(','))) {
        const QString choice = piece.trimmed();
        if (!choice.isEmpty())
            out.append(choice);
    }
    return out;
}

QStringList logListingLines(const QString& cellText) {
    QStringList out;
    const QStringList lines = cellText.split(QLatin1Char('\n'));
    // The line's text is filled in last, so a "%1" inside a log line stays as written.
    for (int i = 0; i < lines.size(); ++i)
        out.append(QStringLiteral("%1  %2").arg(i + 1, 3).arg(lines[i]));
    return out;
}

// ---- widget

OneRowWidget::OneRowWidget(kit::ProviderContainer& container, WidgetConfigDto widget, std::optional<QString> pageTitle,
                           RowWidgetServices services, QWidget* parent)
    : QWidget(parent),
      container_(container),
      widget_(std::move(widget)),
      pageTitle_(std::move(pageTitle)),
      services_(std::move(services)) {
    setObjectName(QStringLiteral("oneRowWidget"));
    body_ = new QVBoxLayout(this);
    body_->setContentsMargins(0, 0, 0, 0);
    card_ = nullptr;
    // Without a table there is nothing to wait for, so the spinner state is cleared before the
    // first build.
    if (!widget_.dataTableId)
        loading_ = false;
    // Only kept warm: the sheet reads the answer when it opens.
    watchTableWriteAllowed(container_, widget_.dataTableId, accessSubscription_, [](std::optional<bool>) {});
    // Gives the layout its first card at once; the request itself waits for showEvent().
    rebuild();
}

OneRowWidget::~OneRowWidget() = default;

// The row is fetched on the first show, so a widget that is not shown does not ask for it. Later
// shows keep what is loaded, as started_ is not cleared again.
void OneRowWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!started_) {
        started_ = true;
        kit::startDetached("pages", load());
    }
}

// An empty id means the widget has none. The metadata request and the sheet's controller then get
// no id rather than an empty one.
std::optional<QString> OneRowWidget::widgetId() const {
    if (widget_.id.isEmpty())
        return std::nullopt;
    return widget_.id;
}

// Empty until the metadata is there, because the table's group name is one of the sources of the
// title.
QString OneRowWidget::title() const {
    if (!meta_)
        return {};
    return resolveBoardTitle(widget_.properties, pageTitle_, meta_->group.groupName).value_or(QString());
}

// Looks a column up in the loaded metadata and returns a copy. There is none without metadata,
// without an id, or when the table has no column of that id.
std::optional<ViewerColumnDto> OneRowWidget::col(std::optional<std::int64_t> id) const {
    if (!meta_ || !id)
        return std::nullopt;
    for (const ViewerColumnDto& column : meta_->columns)
        if (column.columnId == *id)
            return column;
    return std::nullopt;
}

// The order of the checks is a contract. A failed reload can leave an older row_ behind, so
// loading and error are tested before it. Block and Extended are returned only when row_ is set,
// which lets buildBlock() and buildExtended() read it unchecked.
OneRowWidget::Face OneRowWidget::face() const {
    if (!widget_.dataTableId)
        return Face::NotSetUp;
    if (loading_)
        return Face::Loading;
    if (error_)
        return isTableReadDeniedError(error_) ? Face::ReadDenied : Face::Failed;
    if (!row_)
        return Face::NoRow;
    if (widget_.type == kBlock)
        return Face::Block;
    const QList<std::int64_t> ids = blockColumnIds(widget_.properties);
    // Only the first id counts here, and an empty list becomes no id, which col() answers with
    // none. A block skips this test and may end up with no columns at all.
    if (!col(ids.isEmpty() ? std::nullopt : std::optional<std::int64_t>(ids.first())))
        return Face::NotSetUp;
    return Face::Extended;
}

// Gives the same columns that buildBlock() and buildExtended() hand to the tap area. A note gives
// none, as its body is not wrapped in one.
QList<ViewerColumnDto> OneRowWidget::tapColumns() const {
    const Face shown = face();
    if (shown == Face::Block) {
        QList<ViewerColumnDto> columns;
        for (std::int64_t id : blockColumnIds(widget_.properties))
            if (auto column = col(id))
                columns.append(*column);
        return columns;
    }
    if (shown == Face::Extended && widget_.type != QLatin1String("noteExtended")) {
        const QList<std::int64_t> ids = blockColumnIds(widget_.properties);
        // Reading the column unchecked holds because face() returns Extended only after finding
        // it.
        return {*col(ids.first())};
    }
    return {};
}

QCoro::Task<void> OneRowWidget::load() {
    if (!widget_.dataTableId) {
        loading_ = false;
        rebuild();
        co_return;
    }
    // Taken before the first await. The widget may be destroyed while a request runs, so each
    // resumption tests the token before it touches a member.
    const kit::LifeToken alive = guard_.token();
    loading_ = true;
    error_ = nullptr;
    // Shows the spinner again on a retry or reload. An earlier row_ stays stored but is hidden
    // while loading_ is set.
    rebuild();
    const std::int64_t tableId = *widget_.dataTableId;
    std::shared_ptr<BoardDataSource> source = services_.dataSource;
    std::shared_ptr<BoardViewsApi> views = services_.views;
    // A block shows the oldest row whatever its design says; only the other types follow the row
    // setting.
    const RowPick pick = widget_.type == kBlock ? RowPick(PickOldest{}) : rowPickFor(widget_.properties, widget_.type);
    try {
        // Metadata is fetched once and kept. If only the row request failed, a retry repeats just
        // that request.
        if (!meta_) {
            std::optional<QString> id = widgetId();
            auto asking = source->loadMeta(tableId, std::move(id));
            ViewerMetaDto meta = co_await std::move(asking);
            if (!alive)
                co_return;
            meta_ = std::move(meta);
        }
        auto fetching = fetchPickedRow(views, tableId, pick);
        std::optional<ViewerRowDto> row = co_await std::move(fetching);
        if (!alive)
            co_return;
        // An empty result is stored too. It is not an error, and face() then answers NoRow.
        row_ = std::move(row);
    } catch (...) {
        // A request can also fail after the widget is gone, so this path needs the same test
        // before error_ is set.
        if (!alive)
            co_return;
        error_ = std::current_exception();
    }
    loading_ = false;
    rebuild();
}

// Opens the row's sheet and waits for it to close, then takes over what was edited. The table and
// row numbers are copied first, so the steps after the wait do not depend on row_.
QCoro::Task<void> OneRowWidget::openSheet(QList<ViewerColumnDto> columns) {
    if (!row_ || !meta_ || !widget_.dataTableId)
        co_return;
    const kit::LifeToken alive = guard_.token();
    const std::int64_t tableId = *widget_.dataTableId;
    const std::int64_t rowNum = row_->rowNum;
    // The sheet works on a controller of its own, seeded with the loaded metadata and this single
    // row, so no further request is needed to fill it.
    std::shared_ptr<BoardRowsController> controller =
        BoardRowsController::create(services_.dataSource, tableId, widgetId(), widget_.properties);
    controller->setMeta(*meta_);
    controller->setRows({*row_});
    controller->setTotalRows(1);
    const bool canEdit = boardCanEdit(widget_.properties, readTableWriteAllowed(container_, tableId));
    // A copy, because it is moved into the sheet below and the next tap needs services_ intact.
    MailLauncher mail = services_.mailLauncher;
    {
        auto showing = showGridRowSheet(this, canEdit, std::move(columns), controller, rowNum, std::move(mail));
        co_await std::move(showing);
    }
    // Must be read before the controller is disposed. No row here means that it was deleted in the
    // sheet.
    std::optional<ViewerRowDto> edited = controller->rowByNum(rowNum);
    bool inDoubt = false;
    // The cells are keyed by column id written as text, hence the conversion back to a number. One
    // unconfirmed cell is enough to put the row in doubt.
    if (edited)
        for (auto it = edited->cells.cbegin(); it != edited->cells.cend(); ++it)
            inDoubt = inDoubt || controller->isUnconfirmed(rowNum, it.key().toLongLong());
    // The controller outlives the sheet only if the widget is alive to watch it and some cell is
    // in doubt. A deleted row is never in doubt, so its controller always ends here.
    if (!alive || !inDoubt)
        controller->dispose();
    if (!alive)
        co_return;
    if (inDoubt)
        watchDoubt(controller);
    if (!edited) {
        // The row was deleted in the sheet: show the row the widget's choice now gives, as boards reload.
        auto reloading = load();
        co_await std::move(reloading);
        co_return;
    }
    row_ = std::move(edited);
    rebuild();
}

// Before the metadata arrives title() is empty anyway, so the new title is only stored and the
// rebuild at the end of load() uses it.
void OneRowWidget::setPageTitle(const QString& title) {
    if (pageTitle_ == title)
        return;
    pageTitle_ = title;
    if (meta_)
        rebuild();
}

// Builds the whole card from the current state instead of updating parts. Every change of state
// that should be seen must end in a call to this, and pointers to earlier child widgets must not
// be kept.
void OneRowWidget::rebuild() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    switch (face()) {
    case Face::NotSetUp:
        column->addWidget(rowparts::outlinedText([](const AppLocalizations& l) { return l.rowWidgetNotSetUp(); },
                                                 QStringLiteral("rowWidgetNotSetUp"), content));
        break;
    case Face::Loading:
        column->addWidget(rowparts::spinnerBand(content));
        break;
    case Face::ReadDenied:
        column->addWidget(new TableReadDeniedCard(content));
        break;
    case Face::Failed: {
        // The text function holds its own copy, since load() clears error_ while the message may
        // still be asked for its text.
        const std::exception_ptr error = error_;
        QLabel* message = kit::ui::makePlainLabel({}, content);
        message->setObjectName(QStringLiteral("rowWidgetError"));
        message->setProperty("textRole", "bodySmall");
        message->setWordWrap(true);
        bindText(message, [error](const AppLocalizations& l) { return errorMessage(l, error); });
        column->addWidget(message);
        QPushButton* retry = rowparts::textButton(
            QStringLiteral("rowWidgetRetry"), [](const AppLocalizations& l) { return l.rowWidgetRetry(); }, content);
        connect(retry, &QPushButton::clicked, this, [this] { kit::startDetached("pages", load()); });
        column->addWidget(retry, 0, Qt::AlignLeft);
        break;
    }
    case Face::NoRow:
        column->addWidget(rowparts::outlinedText([](const AppLocalizations& l) { return l.rowWidgetNoRow(); },
                                                 QStringLiteral("rowWidgetNoRow"), content));
        break;
    case Face::Block:
        column->addWidget(buildBlock());
        break;
    case Face::Extended:
        column->addWidget(buildExtended());
        break;
    }

    // The title comes with the meta data, so the card is made anew with the body.
    auto* card = new WidgetCard(content, title());
    if (card_) {
        body_->replaceWidget(card_, card);
        // A retry reaches this from inside the old button's clicked signal, as load() rebuilds
        // before its first await. Deleting later keeps that button alive until its handler
        // returns, and hiding keeps the old card from showing meanwhile.
        card_->hide();
        card_->deleteLater();
    } else {
        body_->addWidget(card);
    }
    card_ = card;
    content_ = content;
}

// Wraps content so that activating it opens the sheet for the given columns. The handler keeps its
// own copy of them, and their names, such as "Name, Phone", become the accessible name.
QWidget* OneRowWidget::tappable(QWidget* content, QList<ViewerColumnDto> columns, const QString& name) {
    auto* area = new rowparts::TapArea(content, name);
    QStringList names;
    for (const ViewerColumnDto& column : columns)
        names << column.columnName;
    area->setAccessibleName(names.join(QStringLiteral(", ")));
    connect(area, &rowparts::TapArea::activated, this,
            [this, columns] { kit::startDetached("pages", openSheet(columns)); });
    return area;
}

QWidget* OneRowWidget::buildBlock() {
    QList<ViewerColumnDto> columns;
    // Ids that the table no longer has are skipped, so the rest of the block still shows.
    for (std::int64_t id : blockColumnIds(widget_.properties))
        if (auto column = col(id))
            columns.append(*column);
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("rowWidgetBlock"));
    // With no columns left the block stays empty and gets no tap area, since a sheet would have
    // nothing to show.
    if (columns.isEmpty())
        return block;
    // Anything but "horizontal", a missing setting included, stacks the items.
    const bool horizontal = design::text(widget_.properties, "arrangeDirection") == QStringLiteral("horizontal");
    QLayout* layout = nullptr;
    if (horizontal)
        layout = new FlowLayout(block, 16);
    else
        layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!horizontal)
        layout->setSpacing(12);
    for (const ViewerColumnDto& column : columns) {
        auto* item = new QWidget(block);
        item->setObjectName(QStringLiteral("blockItem-") + QString::number(column.columnId));
        auto* v = new QVBoxLayout(item);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        auto* labelLine = new QHBoxLayout;
        labelLine->setSpacing(6);
        QLabel* name = kit::ui::makePlainLabel(column.columnName, item);
        name->setObjectName(QStringLiteral("blockLabel"));
        name->setProperty("textRole", "labelMedium");
        rowparts::setOutline(name);
        labelLine->addWidget(name);
        if (column.isAutomated()) {
            QLabel* badge = kit::ui::makePlainLabel(QStringLiteral("자동"), item);
            badge->setObjectName(QStringLiteral("blockAutoBadge"));
            badge->setProperty("textRole", "labelSmall");
            bindStyle(badge, [badge](const kit::theme::ThemeData& theme) {
                badge->setStyleSheet(
                    QStringLiteral("color: %1; font-weight: 600;").arg(rgba(theme.colors.primary).name()));
            });
            labelLine->addWidget(badge);
        }
        labelLine->addStretch(1);
        v->addLayout(labelLine);
        CellValueView::Cell cell;
        cell.column = column;
        // A column without an entry in the row gives an empty text.
        cell.value = row_->cells.value(QString::number(column.columnId));
        cell.tableId = widget_.dataTableId;
        cell.rowNum = row_->rowNum;
        cell.cannotCompute = cellCannotCompute(column, *row_);
        auto* value = new CellValueView(cell, item);
        value->setObjectName(QStringLiteral("blockValue"));
        v->addWidget(value);
        markIfUnconfirmed(column, v, item);
        // Side by side, each item takes the width of a short value and wraps to the next line.
        if (horizontal)
            item->setFixedWidth(150);
        layout->addWidget(item);
    }
    // One tap area covers the whole block: a tap on any item opens the sheet with all of its
    // columns.
    return tappable(block, columns, QStringLiteral("rowWidgetTap"));
}

// Takes over a controller whose edits are not yet confirmed and mirrors its row into this widget.
// Only one is watched at a time, so an earlier one is disposed first.
void OneRowWidget::watchDoubt(std::shared_ptr<BoardRowsController> controller) {
    if (doubt_)
        doubt_->dispose();
    doubt_ = std::move(controller);
    // Fixed now, so the listener keeps asking for the same row even after row_ is replaced.
    const std::int64_t rowNum = row_ ? row_->rowNum : 0;
    doubtChanged_ = doubt_->listen([this, rowNum] {
        const std::optional<ViewerRowDto> row = doubt_->rowByNum(rowNum);
        bool inDoubt = false;
        if (row) {
            row_ = row;
            for (auto it = row->cells.cbegin(); it != row->cells.cend(); ++it)
                inDoubt = inDoubt || doubt_->isUnconfirmed(rowNum, it.key().toLongLong());
        }
        // Reached when the last unconfirmed cell settles, and also when the controller no longer
        // has the row; row_ then keeps its last value.
        if (!inDoubt) {
            // Settled: nothing more to read.
            doubtChanged_.reset();
            doubtNotStored_.reset();
            doubt_->dispose();
            doubt_.reset();
        }
        // Runs on every change, not only at the end: a confirmed cell loses its mark while others
        // keep theirs. After settling doubt_ is empty, so no marks are drawn.
        rebuild();
    });
    // A value that was not stored is reported with one general message, whichever cell it was.
    doubtNotStored_ = doubt_->listenNotStored([this](std::int64_t, std::int64_t) {
        kit::ui::SnackBarOptions options;
        options.text = currentLocalizations().gridCouldNotSave();
        options.durationMs = 4000;
        kit::ui::showSnackBar(QPointer<QWidget>(this), options);
    });
}

// False whenever no controller is being watched, which is the usual state.
bool OneRowWidget::isUnconfirmed(const ViewerColumnDto& column) const {
    return doubt_ && row_ && doubt_->isUnconfirmed(row_->rowNum, column.columnId);
}

// Adds a note under the value to the caller's layout, or nothing if the column is not in doubt, so
// callers need no test of their own.
void OneRowWidget::markIfUnconfirmed(const ViewerColumnDto& column, QVBoxLayout* layout, QWidget* parent) const {
    if (!isUnconfirmed(column))
        return;
    QLabel* mark = kit::ui::makePlainLabel(currentLocalizations().gridMayHaveSaved(), parent);
    mark->setObjectName(QStringLiteral("blockUnconfirmed"));
    mark->setProperty("textRole", "bodySmall");
    mark->setWordWrap(true);
    rowparts::setOutline(mark);
    layout->addWidget(mark);
}

// Call only while face() is Extended: the first id, its column and row_ are read here without a
// check.
QWidget* OneRowWidget::buildExtended() {
    const QList<std::int64_t> ids = blockColumnIds(widget_.properties);
    const ViewerColumnDto column = *col(ids.first());
    const QString text = row_->cells.value(QString::number(column.columnId));
    QWidget* body = nullptr;
    // A value that cannot be computed goes to the ordinary cell view for every type, so its text
    // is not read as a listing, a vote or a note.
    if (cellCannotCompute(column, *row_)) {
        CellValueView::Cell cell;
        cell.column = column;
        cell.value = text;
        cell.cannotCompute = true;
        body = new CellValueView(cell);
    } else {
        body = extendedBody(column, text);
    }
    // A note leaves before the mark and the tap area are added, in step with tapColumns().
    if (widget_.type == QLatin1String("noteExtended"))
        return body;
    // The extra container is made only when there is a mark to put under the body.
    if (isUnconfirmed(column)) {
        auto* marked = new QWidget;
        auto* stack = new QVBoxLayout(marked);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(4);
        stack->addWidget(body);
        markIfUnconfirmed(column, stack, marked);
        body = marked;
    }
    return tappable(body, {column}, QStringLiteral("rowWidgetTap"));
}

// Picks the body by widget type. Types without a look of their own, and votes without choices, run
// on to the plain cell view at the end.
QWidget* OneRowWidget::extendedBody(const ViewerColumnDto& column, const QString& text) {
    const QString& type = widget_.type;
    const bool isLog = type == QLatin1String("logExtended");
    if (isLog || type == QLatin1String("codeExtended")) {
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("rowWidgetListingBox"));
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(12, 10, 12, 10);
        v->setSpacing(6);
        // Stays null if the design names no language, so the style function below has to test it.
        QLabel* language = nullptr;
        if (const auto* value = design::find(widget_.properties, "language"); value && value->is_string()) {
            language = kit::ui::makePlainLabel(kit::toQString(value->get_string()), box);
            language->setObjectName(QStringLiteral("rowWidgetLanguage"));
            language->setProperty("textRole", "labelSmall");
            v->addWidget(language);
        }
        // Only a log gets line numbers; code is split and joined again without change.
        const QStringList lines = isLog ? logListingLines(text) : text.split(QLatin1Char('\n'));
        QLabel* listing = kit::ui::makePlainLabel(lines.join(QLatin1Char('\n')), box);
        listing->setObjectName(QStringLiteral("rowWidgetListing"));
        listing->setTextInteractionFlags(Qt::NoTextInteraction);
        QFont mono(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        // Points are 1/72 inch and logical pixels 1/96, so 12.5 pixels are 12.5 * 0.75 = 9.375
        // points.
        mono.setPointSizeF(12.5 * 0.75); // 12.5 logical pixels
        listing->setFont(mono);
        listing->setWordWrap(true);
        v->addWidget(listing);
        // A log keeps its fixed dark colours in every theme, while code follows the theme and is
        // styled anew when it changes.
        bindStyle(box, [box, listing, language, isLog](const kit::theme::ThemeData& theme) {
            const QColor background = isLog ? rgba(0xFF0F172A) : rgba(lowSurface(theme.colors));
            const QColor foreground = isLog ? rgba(0xFFE2E8F0) : rgba(theme.colors.onSurface);
            // The object name limits the rule to the box. QLabel is a QFrame too, so a bare QFrame
            // rule would also paint the labels inside.
            box->setStyleSheet(QStringLiteral("QFrame#rowWidgetListingBox { background: %1; border-radius: 8px; }")
                                   .arg(background.name(QColor::HexArgb)));
            listing->setStyleSheet(QStringLiteral("color: %1;").arg(foreground.name(QColor::HexArgb)));
            if (language)
                language->setStyleSheet(QStringLiteral("color: %1;").arg(foreground.name(QColor::HexArgb)));
        });
        return box;
    }
    if (type == QLatin1String("longTextExtended")) {
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("rowWidgetLongTextBox"));
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(14, 12, 14, 12);
        // Rich text of our own making, only for the line height; the cell text is escaped.
        QLabel* label = new QLabel(box);
        label->setObjectName(QStringLiteral("rowWidgetLongText"));
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setAccessibleName(text.isEmpty() ? QStringLiteral("—") : text);
        const QString shown = text.isEmpty() ? QStringLiteral("—") : text;
        // Escaping comes first, or the inserted breaks would be escaped as well: "a<b\nc" becomes
        // "a&lt;b<br>c". The "160%;" is left alone by arg() because no digit follows the percent
        // sign.
        label->setText(QStringLiteral("<div style=\"line-height:160%;\">%1</div>")
                           .arg(shown.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
        // Keeps the shown text without markup, which text() on a rich text label would include.
        label->setProperty("plainText", shown);
        v->addWidget(label);
        const auto background = parseHexColor(design::find(widget_.properties, "noteBgColor"));
        const boost::json::value* textColour = design::find(widget_.properties, "noteTextColor");
        // The style function runs again on theme changes, so it holds a copy rather than a pointer
        // into the properties. No setting becomes a JSON null.
        const boost::json::value textValue = textColour ? *textColour : boost::json::value();
        bindStyle(box, [box, label, background, textValue](const kit::theme::ThemeData& theme) {
            const QColor fill = background ? *background : rgba(lowSurface(theme.colors));
            // A see-through fill shows the surface under it.
            QColor shown = fill;
            // Blends the fill over the surface to get the colour the eye sees: white at half alpha
            // over black gives 1 * 0.5 + 0 * 0.5 = 0.5 per channel. The blend only serves to
            // choose the ink; the box is still painted with the see-through fill.
            if (fill.alpha() < 255) {
                const QColor under = rgba(theme.colors.surface);
                const double a = fill.alphaF();
                shown = QColor::fromRgbF(float(fill.redF() * a + under.redF() * (1 - a)),
                                         float(fill.greenF() * a + under.greenF() * (1 - a)),
                                         float(fill.blueF() * a + under.blueF() * (1 - a)));
            }
            // The author's own ink stays as designed; only the theme's is fitted to the fill.
            const QColor designed = designTextColor(&textValue, QColor());
            const QColor ink = designed.isValid() ? designed : inkReadableOn(shown, rgba(theme.colors.onSurface));
            box->setStyleSheet(QStringLiteral("QFrame#rowWidgetLongTextBox { background: %1; border-radius: 8px; }")
                                   .arg(fill.name(QColor::HexArgb)));
            label->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name(QColor::HexArgb)));
        });
        return box;
    }
    if (type == QLatin1String("voteExtended")) {
        const QStringList choices = voteChoices(text);
        // A text without choices falls through to the plain cell view, so its content is still
        // shown.
        if (!choices.isEmpty()) {
            auto* list = new QWidget;
            list->setObjectName(QStringLiteral("rowWidgetVote"));
            auto* v = new QVBoxLayout(list);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(8);
            // Optional: without it the borders take the theme's outline colour and follow theme
            // changes.
            const auto accent = parseHexColor(design::find(widget_.properties, "voteAccentColor"));
            for (const QString& choice : choices) {
                auto* box = new QFrame(list);
                box->setObjectName(QStringLiteral("voteChoice"));
                auto* h = new QHBoxLayout(box);
                h->setContentsMargins(12, 10, 12, 10);
                QLabel* label = kit::ui::makePlainLabel(choice, box);
                label->setObjectName(QStringLiteral("voteChoiceText"));
                label->setWordWrap(true);
                h->addWidget(label);
                bindStyle(box, [box, accent](const kit::theme::ThemeData& theme) {
                    const QColor border = accent ? *accent : rgba(theme.colors.outlineVariant);
                    box->setStyleSheet(QStringLiteral("QFrame#voteChoice { border: 1px solid %1; border-radius: 8px; }")
                                           .arg(border.name(QColor::HexArgb)));
                });
                v->addWidget(box);
            }
            return list;
        }
    }
    if (type == QLatin1String("noteExtended")) {
        auto* note = new QWidget;
        note->setObjectName(QStringLiteral("rowWidgetNote"));
        auto* v = new QVBoxLayout(note);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        auto* header = new QHBoxLayout;
        header->setSpacing(8);
        auto* icon = new QLabel(note);
        icon->setFixedSize(20, 20);
        bindStyle(icon, [icon](const kit::theme::ThemeData& theme) {
            // Drawn again for each theme, in its primary colour and at the screen's pixel ratio so
            // that it stays sharp.
            icon->setPixmap(kit::ui::IconFont::instance().pixmap(
                QStringLiteral("file-text"), 20, rgba(theme.colors.primary), icon->devicePixelRatioF()));
        });
        header->addWidget(icon);
        QLabel* title = kit::ui::makePlainLabel({}, note);
        title->setObjectName(QStringLiteral("rowWidgetNoteTitle"));
        title->setProperty("textRole", "titleSmall");
        title->setWordWrap(true);
        const QString noteName = noteTitle(text);
        // The name is copied in, and an untitled note gets a localized one that can change with
        // the language.
        bindText(title, [noteName](const AppLocalizations& l) {
            return noteName.isEmpty() ? l.rowWidgetNewNote() : noteName;
        });
        header->addWidget(title, 1);
        v->addLayout(header);
        const QList<NoteBlock> blocks = noteBlocks(text);
        // A text that is not a note document has no blocks and shows the header alone, without
        // divider or body.
        if (!blocks.isEmpty()) {
            auto* gap = new QWidget(note);
            gap->setObjectName(QStringLiteral("rowWidgetNoteDivider"));
            gap->setFixedHeight(20);
            auto* gapLayout = new QVBoxLayout(gap);
            gapLayout->setContentsMargins(0, 0, 0, 0);
            gapLayout->addWidget(rowparts::divider(gap), 0, Qt::AlignVCenter);
            v->addWidget(gap);
            // No picture source is passed, so web pictures come through the provider in this
            // container with its bounded fetch.
            v->addWidget(new NoteDocumentView(container_, blocks, note));
        }
        return note;
    }
    // The fallback view also gets the table and row numbers, which the cell in buildExtended() for
    // values that cannot be computed does without.
    CellValueView::Cell cell;
    cell.column = column;
    cell.value = text;
    cell.tableId = widget_.dataTableId;
    cell.rowNum = row_ ? std::optional<std::int64_t>(row_->rowNum) : std::nullopt;
    cell.cannotCompute = row_ && cellCannotCompute(column, *row_);
    return new CellValueView(cell);
}

} // namespace vl
