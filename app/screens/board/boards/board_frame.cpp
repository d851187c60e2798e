/*
 * Gives the boards their common card and the life cycle behind it. The first show starts a load,
 * which fetches the meta data once, then the rows through the derived view's loadRows; rebuild
 * turns the resulting state into a message, a spinner, a failure column or the view's body. meta_,
 * error_ and loading_ decide which one appears, while generation_ and a life token keep late
 * answers from overwriting newer state. openRow shows a row sheet on a controller of its own and
 * reloads afterwards. OwnBoardRows offers a separate rows controller with its subscriptions, for
 * boards that manage their rows that way.
 */
#include "app/screens/board/boards/board_frame.h"

#include "app/api/error_messages.h"
#include "app/board/board_config.h"
#include "app/board/board_rows_controller.h"
#include "app/screens/board/grid/grid_row_sheet.h"
#include "app/screens/board/grid/grid_widgets.h"
#include "app/board/table_write_access.h"
#include "app/l10n/bind_text.h"
#include "app/l10n/localization_scope.h"
#include "app/theme/bind_style.h"
#include "kit/ui/snack_bar_host.h"
#include "app/widgets/progress_ring.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl::boards {

namespace {

constexpr int kBoardFrameRadius = 12;

} // namespace

// Opens its own painter on the widget, so it must be called from that widget's paintEvent while no
// other painter is active on it.
void paintBoardFrame(QWidget* widget) {
    const auto& colors = kit::theme::ThemeManager::instance().current().colors;
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), kBoardFrameRadius, kBoardFrameRadius);
    painter.fillPath(frame, QColor::fromRgba(colors.surface));
    painter.setPen(QPen(QColor::fromRgba(colors.outlineVariant), 1));
    painter.drawPath(frame);
}

// Keeps the order of the meta data: columns 1, 2, 3 with 2 excluded give 1, 3. Before the meta
// data has arrived the list is empty.
QList<ViewerColumnDto> boardVisibleColumns(const boost::json::object& props, const std::optional<ViewerMetaDto>& meta) {
    QList<ViewerColumnDto> out;
    if (!meta)
        return out;
    const QSet<std::int64_t> excluded = excludedColumnIds(props);
    for (const ViewerColumnDto& column : meta->columns)
        if (!excluded.contains(column.columnId))
            out.append(column);
    return out;
}

// Combines the board's own properties with the write access known for its table. The result is
// worked out at each call and not stored, so callers ask again after a change.
bool boardWritable(kit::ProviderContainer& container, const WidgetConfigDto& widget) {
    return boardCanEdit(widget.properties, readTableWriteAllowed(container, widget.dataTableId));
}

// --- own rows

OwnBoardRows::~OwnBoardRows() {
    // Both subscriptions go before the controller is disposed, so the teardown cannot call back
    // into the owner. The controller is null when start was never called.
    rows_.reset();
    access_.reset();
    if (controller_)
        controller_->dispose();
}

// Needs a widget with a data table, as dataTableId is dereferenced without a test. A null source
// is replaced by the container's, and an empty widget id is passed on as no id.
void OwnBoardRows::start(kit::ProviderContainer& container, const WidgetConfigDto& widget,
                         std::shared_ptr<BoardDataSource> source, boost::json::object props,
                         std::function<void()> changed, const char* area) {
    if (!source)
        source = container.read(boardDataSourceProvider);
    std::optional<QString> widgetId;
    if (!widget.id.isEmpty())
        widgetId = widget.id;
    controller_ = BoardRowsController::create(std::move(source), *widget.dataTableId, widgetId, std::move(props));
    // Listening starts before the load so that changes made during it reach the callback. A change
    // of write access runs the same callback, as it can alter what the board offers.
    rows_ = controller_->listen(changed);
    watchTableWriteAllowed(container, widget.dataTableId, access_, [changed](std::optional<bool>) { changed(); });
    kit::startDetached(area, controller_->load());
}

// --- card

BoardFrame::BoardFrame(QMargins framedMargins, int spacing, QWidget* parent)
    : QWidget(parent), framedMargins_(framedMargins) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(framedMargins_);
    column_->setSpacing(spacing);
    bindStyle(this, [this](const kit::theme::ThemeData&) { update(); });
}

void BoardFrame::setFramed(bool framed) {
    if (framed == framed_)
        return;
    framed_ = framed;
    // Unframed content gets no margins, so it reaches the card's edges and can draw a border of
    // its own.
    column_->setContentsMargins(framed ? framedMargins_ : QMargins());
    update();
}

void BoardFrame::paintEvent(QPaintEvent*) {
    if (framed_)
        paintBoardFrame(this);
}

TitledBoardFrame::TitledBoardFrame(QWidget* parent) : BoardFrame(QMargins(12, 12, 12, 12), 8, parent) {
    title_ = new ElidedLabel(this);
    title_->setObjectName(QStringLiteral("widgetCardTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setProperty("textRole", "titleMedium");
    // The Ignored policy keeps a long title from widening the board; the label takes the width it
    // is given.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title_->hide();
    cardColumn()->addWidget(title_);
}

QLabel* TitledBoardFrame::titleLabel() const { return title_; }

// A missing title and an empty one are treated alike: the label is hidden and the accessible name
// becomes empty.
void TitledBoardFrame::showTitle(const std::optional<QString>& title) {
    title_->setFullText(title.value_or(QString()));
    title_->setVisible(title && !title->isEmpty());
    setAccessibleName(title.value_or(QString()));
}

void TitledBoardFrame::hideTitle() { title_->hide(); }

// Takes ownership of content, which must not be null or the widget already shown, since the old
// one is scheduled for deletion. That deletion is deferred because the call can come from the old
// content itself: a click on the retry button starts a load, whose rebuild replaces the column
// holding that button.
void TitledBoardFrame::setContent(QWidget* content, bool framed) {
    if (content_) {
        cardColumn()->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    content_ = content;
    content_->setParent(this);
    cardColumn()->addWidget(content_);
    // A widget moved to a new parent becomes invisible, so it has to be shown again.
    content_->show();
    setFramed(framed);
}

// Made without a parent, like the other content builders; setContent adopts the result.
QWidget* TitledBoardFrame::spinnerArea() {
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("board-spinner"));
    area->setFixedHeight(100);
    auto* layout = new QVBoxLayout(area);
    auto* ring = new ProgressRing(24, 2, area);
    grid::bindRingColour(ring);
    layout->addWidget(ring, 0, Qt::AlignCenter);
    return area;
}

QWidget* TitledBoardFrame::failureColumn(std::exception_ptr error, std::function<void()> retry) {
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("board-failure"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QLabel* title = grid::roleLabel("bodyMedium", column);
    bindText(title, [](const AppLocalizations& l) { return l.boardsFailedToLoad(); });
    layout->addWidget(title);
    QLabel* message = grid::roleLabel("bodySmall", column);
    message->setObjectName(QStringLiteral("board-failure-message"));
    message->setWordWrap(true);
    // The lambda keeps the exception itself and not its text, so the message can be worded anew
    // when the language changes.
    bindText(message, [error](const AppLocalizations& l) { return errorMessage(l, error); });
    layout->addWidget(message);
    QPushButton* button = grid::button(
        "board-retry", "text", [](const AppLocalizations& l) { return l.boardsRetry(); }, column);
    // The frame is the context object, so the connection ends with the frame and retry cannot run
    // on a destroyed one.
    connect(button, &QPushButton::clicked, this, std::move(retry));
    layout->addWidget(button, 0, Qt::AlignLeft);
    return column;
}

// --- state

BoardState::BoardState(kit::ProviderContainer& container, WidgetConfigDto widget, std::optional<QString> pageTitle,
                       BoardServices services, QWidget* parent)
    : TitledBoardFrame(parent),
      container_(container),
      widget_(std::move(widget)),
      pageTitle_(std::move(pageTitle)),
      services_(std::move(services)) {
    if (!services_.mailLauncher)
        services_.mailLauncher = defaultMailLauncher();
    // The body's texts follow the language. The first content waits for the first show: the body
    // belongs to the derived view, which does not exist yet here.
    connect(&LanguageSignal::instance(), &LanguageSignal::changed, this, [this] {
        if (started_)
            rebuild();
    });
}

// Dropped first, so that a change of access cannot call rebuild while the members are being
// destroyed.
BoardState::~BoardState() { accessSubscription_.reset(); }

std::optional<QString> BoardState::widgetId() const {
    if (widget_.id.isEmpty())
        return std::nullopt;
    return widget_.id;
}

bool BoardState::canWrite() const { return boardWritable(container_, widget_); }

QList<ViewerColumnDto> BoardState::visibleColumns() const { return boardVisibleColumns(widget_.properties, meta_); }

// A source given through the services takes precedence over the container's; viewsApi and today
// choose in the same way.
std::shared_ptr<BoardDataSource> BoardState::dataSource() const {
    return services_.dataSource ? services_.dataSource : container_.read(boardDataSourceProvider);
}

std::shared_ptr<BoardViewsApi> BoardState::viewsApi() const {
    return services_.views ? services_.views : container_.read(boardViewsApiProvider);
}

QDate BoardState::today() const { return services_.today ? services_.today() : QDate::currentDate(); }

void BoardState::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (started_)
        return;
    // Set before the load starts, as later shows, for example after a tab change, must not load
    // again.
    started_ = true;
    if (widget_.dataTableId) {
        // A change of the table's write access shows or hides what only writers get.
        watchTableWriteAllowed(container_, widget_.dataTableId, accessSubscription_,
                               [this](std::optional<bool>) { rebuild(); });
        kit::startDetached("boards", load());
    }
    // Also covers a board without a data table, for which no load runs and the set-up message is
    // shown.
    rebuild();
}

QCoro::Task<void> BoardState::load() {
    if (!widget_.dataTableId)
        co_return;
    const kit::LifeToken alive = guard_.token();
    // Each load takes the next number. If load 1 fails while load 2 is under way, 1 no longer
    // equals 2, so its error is dropped and loading_ stays true until load 2 ends.
    const std::uint64_t generation = ++generation_;
    loading_ = true;
    error_ = nullptr;
    rebuild();
    try {
        // The meta data is fetched only until it has arrived once; later loads refresh just the
        // rows.
        if (!meta_) {
            std::shared_ptr<BoardDataSource> source = dataSource();
            const std::int64_t table = *widget_.dataTableId;
            std::optional<QString> id = widgetId();
            auto asking = source->loadMeta(table, std::move(id));
            ViewerMetaDto meta = co_await std::move(asking);
            if (!alive)
                co_return;
            meta_ = std::move(meta);
        }
        auto rows = loadRows(generation);
        co_await std::move(rows);
    } catch (...) {
        if (alive && generation == generation_)
            error_ = std::current_exception();
    }
    // An older load that ends late leaves the newer one's state alone.
    if (!alive || generation != generation_)
        co_return;
    loading_ = false;
    rebuild();
}

// Does nothing before the meta data is there. The sheet works on a controller filled with the
// given rows, so its edits reach the board through the reload at the end.
QCoro::Task<void> BoardState::openRow(QList<ViewerRowDto> rows, std::int64_t rowNum) {
    if (!widget_.dataTableId || !meta_)
        co_return;
    const kit::LifeToken alive = guard_.token();
    std::shared_ptr<BoardRowsController> controller =
        BoardRowsController::create(dataSource(), *widget_.dataTableId, widgetId());
    controller->setMeta(*meta_);
    // Read before the move on the next line, which may leave the list empty.
    const auto count = rows.size();
    controller->setRows(std::move(rows));
    controller->setTotalRows(count);
    // A guarded pointer, because the focused widget can be deleted while the sheet is open.
    const QPointer<QWidget> focused = QApplication::focusWidget();
    {
        auto showing = showGridRowSheet(this, canWrite(), visibleColumns(), controller, rowNum, services_.mailLauncher);
        co_await std::move(showing);
    }
    // True while at least one cell of the opened row is unconfirmed. The cell keys are column ids
    // in text form; a row the controller no longer has counts as settled.
    const auto inDoubt = [rowNum](const BoardRowsController& c) {
        const std::optional<ViewerRowDto> row = c.rowByNum(rowNum);
        if (row)
            for (auto it = row->cells.cbegin(); it != row->cells.cend(); ++it)
                if (c.isUnconfirmed(rowNum, it.key().toLongLong()))
                    return true;
        return false;
    };
    // Normally the controller ends with the sheet. While a write is still unconfirmed it lives on
    // in doubt_, replacing an earlier one, until its listener finds the row settled and loads the
    // board again.
    if (!alive || !inDoubt(*controller)) {
        controller->dispose();
    } else {
        if (doubt_)
            doubt_->dispose();
        doubt_ = controller;
        doubtChanged_ = doubt_->listen([this, inDoubt] {
            if (inDoubt(*doubt_))
                return;
            // Settled: the cards show what the service holds.
            doubtChanged_.reset();
            doubtNotStored_.reset();
            doubt_->dispose();
            doubt_.reset();
            kit::startDetached("boards", load());
        });
        // The sheet is closed by now, so a write that turns out not to be stored is reported on
        // the board, for 4 seconds.
        doubtNotStored_ = doubt_->listenNotStored([this](std::int64_t, std::int64_t) {
            kit::ui::SnackBarOptions options;
            options.text = currentLocalizations().gridCouldNotSave();
            options.durationMs = 4000;
            kit::ui::showSnackBar(QPointer<QWidget>(this), options);
        });
    }
    if (!alive)
        co_return;
    // Back to the card the sheet was opened from; the reload updates it in place.
    restoreFocus(focused);
    auto reloading = load();
    co_await std::move(reloading);
}

void BoardState::restoreFocus(const QPointer<QWidget>& widget) {
    // Focus returns only to a widget that still exists, still belongs to this board and is not
    // hidden within it.
    if (widget && isAncestorOf(widget) && widget->isVisibleTo(this))
        widget->setFocus(Qt::OtherFocusReason);
}

QWidget* BoardState::emptyText(const QString& text, const QString& objectName) {
    QLabel* label = grid::roleLabel("bodyMedium", nullptr);
    label->setObjectName(objectName);
    label->setText(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(0, 12, 0, 12);
    grid::setOutlineColour(label);
    return label;
}

// Without meta data the title is empty, which makes showTitle hide the label.
void BoardState::showMetaTitle() {
    std::optional<QString> title;
    if (meta_)
        title = resolveBoardTitle(widget_.properties, pageTitle_, meta_->group.groupName);
    showTitle(title);
}

void BoardState::setPageTitle(const QString& title) {
    if (pageTitle_ == title)
        return;
    pageTitle_ = title;
    // Only a board with its meta data shows a title; the other states keep theirs hidden.
    if (widget_.dataTableId && meta_)
        showMetaTitle();
}

// Picks the content from the current state and can be called at any time after the first show. An
// error takes over the card only while there is no meta data; once that has arrived, a failed
// reload leaves the body in place.
void BoardState::rebuild() {
    const AppLocalizations& l10n = currentLocalizations();
    if (!widget_.dataTableId) {
        hideTitle();
        setBody(emptyText(l10n.boardsNotSetUp(), QStringLiteral("board-not-set-up")), true);
        return;
    }
    showMetaTitle();

    if (error_ && !meta_ && isTableReadDeniedError(error_)) {
        hideTitle();
        // Shown without the frame, unlike the other states.
        setBody(grid::makeReadDeniedCard(nullptr), false);
    } else if (!error_ || meta_) {
        if (loading_ && !meta_) {
            // Only the first load shows the spinner; a reload keeps the body visible.
            setBody(spinnerArea(), true);
        } else if (!bodyShown_ || !content() || !updateBody(content())) {
            // Reached when no body is shown yet or updateBody returns false; a true result means
            // the existing body took the new state, so its focus and scroll position need not be
            // lost.
            setBody(buildBody(), true);
            // Must follow setBody, which clears the flag for each new content. This leaves it true
            // only for a real body, so updateBody is never handed a spinner or a message.
            bodyShown_ = true;
        }
    } else {
        setBody(failureColumn(error_, [this] { kit::startDetached("boards", load()); }), true);
    }
}

// Leaves the parent and its layout at once, so a rebuild no longer finds the widget there, while
// the deletion waits for the event loop in case the widget's own handler is still running.
void BoardState::discard(QWidget* widget) {
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

// The widgets stay children of their parent and can be laid out again. A nested layout is an item
// itself and is deleted, but its widgets remain too.
void BoardState::clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0))
        delete item; // a widget's item, not the widget
}

void BoardState::setBody(QWidget* content, bool framed) {
    bodyShown_ = false;
    setContent(content, framed);
}

} // namespace vl::boards
