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

constexpr int kFrameRadius = 12;
const QMargins kFramedMargins(12, 12, 12, 12);

QWidget* spinnerArea(QWidget* parent) {
    auto* area = new QWidget(parent);
    area->setObjectName(QStringLiteral("board-spinner"));
    area->setFixedHeight(100);
    auto* layout = new QVBoxLayout(area);
    auto* ring = new ProgressRing(24, 2, area);
    grid::bindRingColour(ring);
    layout->addWidget(ring, 0, Qt::AlignCenter);
    return area;
}

} // namespace

BoardState::BoardState(kit::ProviderContainer& container, WidgetConfigDto widget, std::optional<QString> pageTitle,
                       BoardServices services, QWidget* parent)
    : QWidget(parent),
      container_(container),
      widget_(std::move(widget)),
      pageTitle_(std::move(pageTitle)),
      services_(std::move(services)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (!services_.mailLauncher)
        services_.mailLauncher = defaultMailLauncher();
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kFramedMargins);
    column_->setSpacing(8);
    title_ = new ElidedLabel(this);
    title_->setObjectName(QStringLiteral("widgetCardTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setProperty("textRole", "titleMedium");
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title_->hide();
    column_->addWidget(title_);
    bindStyle(this, [this](const kit::theme::ThemeData&) { update(); });
    // The body's texts follow the language. The first content waits for the first show: the body
    // belongs to the derived view, which does not exist yet here.
    connect(&LanguageSignal::instance(), &LanguageSignal::changed, this, [this] {
        if (started_)
            rebuild();
    });
}

BoardState::~BoardState() { accessSubscription_.reset(); }

std::optional<QString> BoardState::widgetId() const {
    if (widget_.id.isEmpty())
        return std::nullopt;
    return widget_.id;
}

bool BoardState::canWrite() const {
    return boardCanEdit(widget_.properties, readTableWriteAllowed(container_, widget_.dataTableId));
}

QList<ViewerColumnDto> BoardState::visibleColumns() const {
    QList<ViewerColumnDto> out;
    if (!meta_)
        return out;
    const QSet<std::int64_t> excluded = excludedColumnIds(widget_.properties);
    for (const ViewerColumnDto& column : meta_->columns)
        if (!excluded.contains(column.columnId))
            out.append(column);
    return out;
}

QLabel* BoardState::titleLabel() const { return title_; }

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
    started_ = true;
    if (widget_.dataTableId) {
        // A change of the table's write access shows or hides what only writers get.
        watchTableWriteAllowed(container_, widget_.dataTableId, accessSubscription_,
                               [this](std::optional<bool>) { rebuild(); });
        kit::startDetached("boards", load());
    }
    rebuild();
}

QCoro::Task<void> BoardState::load() {
    if (!widget_.dataTableId)
        co_return;
    const kit::LifeToken alive = guard_.token();
    const std::uint64_t generation = ++generation_;
    loading_ = true;
    error_ = nullptr;
    rebuild();
    try {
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

QCoro::Task<void> BoardState::openRow(QList<ViewerRowDto> rows, std::int64_t rowNum) {
    if (!widget_.dataTableId || !meta_)
        co_return;
    const kit::LifeToken alive = guard_.token();
    std::shared_ptr<BoardRowsController> controller =
        BoardRowsController::create(dataSource(), *widget_.dataTableId, widgetId());
    controller->setMeta(*meta_);
    const auto count = rows.size();
    controller->setRows(std::move(rows));
    controller->setTotalRows(count);
    const QPointer<QWidget> focused = QApplication::focusWidget();
    {
        auto showing = showGridRowSheet(this, canWrite(), visibleColumns(), controller, rowNum, services_.mailLauncher);
        co_await std::move(showing);
    }
    controller->dispose();
    if (!alive)
        co_return;
    // Back to the card the sheet was opened from; the reload updates it in place.
    restoreFocus(focused);
    auto reloading = load();
    co_await std::move(reloading);
}

void BoardState::restoreFocus(const QPointer<QWidget>& widget) {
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

QWidget* BoardState::failureColumn() {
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
    const std::exception_ptr error = error_;
    bindText(message, [error](const AppLocalizations& l) { return errorMessage(l, error); });
    layout->addWidget(message);
    QPushButton* retry = grid::button(
        "board-retry", "text", [](const AppLocalizations& l) { return l.boardsRetry(); }, column);
    connect(retry, &QPushButton::clicked, this, [this] { kit::startDetached("boards", load()); });
    layout->addWidget(retry, 0, Qt::AlignLeft);
    return column;
}

void BoardState::showTitle() {
    std::optional<QString> title;
    if (meta_)
        title = resolveBoardTitle(widget_.properties, pageTitle_, meta_->group.groupName);
    title_->setFullText(title.value_or(QString()));
    title_->setVisible(title && !title->isEmpty());
    setAccessibleName(title.value_or(QString()));
}

void BoardState::setPageTitle(const QString& title) {
    if (pageTitle_ == title)
        return;
    pageTitle_ = title;
    // Only a board with its meta data shows a title; the other states keep theirs hidden.
    if (widget_.dataTableId && meta_)
        showTitle();
}

void BoardState::rebuild() {
    const AppLocalizations& l10n = currentLocalizations();
    if (!widget_.dataTableId) {
        title_->hide();
        setContent(emptyText(l10n.boardsNotSetUp(), QStringLiteral("board-not-set-up")), true);
        return;
    }
    showTitle();

    if (error_ && !meta_ && isTableReadDeniedError(error_)) {
        title_->hide();
        setContent(grid::makeReadDeniedCard(nullptr), false);
    } else if (!error_ || meta_) {
        if (loading_ && !meta_) {
            setContent(spinnerArea(nullptr), true);
        } else if (!bodyShown_ || !content_ || !updateBody(content_)) {
            setContent(buildBody(), true);
            bodyShown_ = true;
        }
    } else {
        setContent(failureColumn(), true);
    }
}

void BoardState::discard(QWidget* widget) {
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void BoardState::clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0))
        delete item; // a widget's item, not the widget
}

void BoardState::setContent(QWidget* content, bool framed) {
    bodyShown_ = false;
    if (content_) {
        column_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    content_ = content;
    content_->setParent(this);
    column_->addWidget(content_);
    content_->show();
    if (framed != framed_) {
        framed_ = framed;
        column_->setContentsMargins(framed ? kFramedMargins : QMargins());
        update();
    }
}

void BoardState::paintEvent(QPaintEvent*) {
    if (!framed_)
        return;
    // The widget card: a thin outline with rounded corners on the surface colour.
    const auto& colors = kit::theme::ThemeManager::instance().current().colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kFrameRadius, kFrameRadius);
    painter.fillPath(frame, QColor::fromRgba(colors.surface));
    painter.setPen(QPen(QColor::fromRgba(colors.outlineVariant), 1));
    painter.drawPath(frame);
}

} // namespace vl::boards
