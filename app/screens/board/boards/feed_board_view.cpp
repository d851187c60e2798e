/*
 * Shows a table's rows as a column of posts, each with its images and one info cell. Nothing is
 * loaded until the view is first shown: showEvent starts the rows controller, whose change
 * callback is refresh. Refresh replaces the whole content according to the controller's state,
 * with buildPosts making the posts once the meta data is there. Because posts are thrown away and
 * rebuilt so often, the file lists live outside them in files_, keyed by row number. fetchFiles
 * fills such a list in the background and notifies the image blocks that share it, which then make
 * their pages.
 */
#include "app/screens/board/boards/feed_board_view.h"

#include "app/api/error_messages.h"
#include "app/board/board_config.h"
#include "app/screens/board/boards/board_functions.h"
#include "app/screens/board/cells/cell_value_view.h"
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
#include "kit/ui/focus_ring.h"
#include "kit/ui/snack_bar_host.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace vl::boards {

namespace {

const QString kFeedAutomatedMarker = QStringLiteral("자동");

using kit::theme::currentTheme;

// Clips its pages to rounded corners.
class RoundedPages : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The mask belongs to one size, so it is made again on every resize. It is built from
    // whole-pixel points and also cuts the corners out of the area that takes the mouse.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

// One post: the images, then the automated badge and the info cell; a click opens the row.
class FeedPost : public QWidget {
public:
    // WA_Hover makes Qt repaint the post when the pointer enters or leaves, which paintEvent
    // relies on for its hover shade. The strong focus policy lets the keyboard reach the post by
    // Tab as well as by click.
    FeedPost(std::int64_t rowNum, std::function<void()> tap, QWidget* parent) : QWidget(parent), tap_(std::move(tap)) {
        setObjectName(QStringLiteral("post-") + QString::number(rowNum));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        kit::ui::drawFocusRing(this, 10);
    }
    void tap() {
        if (tap_)
            tap_();
    }

protected:
    // The base class is not called, so the press stays accepted here. Presses on the images arrive
    // too, because FeedImages hands them to QWidget, which ignores them and so passes them up to
    // the post.
    void mousePressEvent(QMouseEvent* event) override {
        pressed_ = event->button() == Qt::LeftButton;
        update();
    }
    // A tap needs a left press that began on the post and a left release inside it, so dragging
    // off the post cancels it. The pressed state is cleared before tap() runs, whatever the
    // callback does.
    void mouseReleaseEvent(QMouseEvent* event) override {
        const bool was = pressed_;
        pressed_ = false;
        update();
        if (was && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            tap();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
            return tap();
        QWidget::keyPressEvent(event);
    }
    // At rest nothing is painted. The shade is the theme's onSurface colour at 10% opacity while
    // pressed and 4% while hovered, read at paint time.
    void paintEvent(QPaintEvent*) override {
        if (!pressed_ && !underMouse())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor shade = QColor::fromRgba(currentTheme().colors.onSurface);
        shade.setAlphaF(pressed_ ? 0.10 : 0.04);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(rect(), 10, 10);
    }

private:
    std::function<void()> tap_;
    bool pressed_ = false;
};

// The arguments are taken by value so that they live in the coroutine while it waits. The shared
// pointer keeps the list valid even if its post has left the feed before the answer comes.
QCoro::Task<void> fetchFiles(std::shared_ptr<FeedFiles> files, std::shared_ptr<FileApi> api, QString category,
                             QString identifier) {
    try {
        auto asking = api->listFiles(std::move(category), std::move(identifier));
        QList<FileItemDto> answer = co_await std::move(asking);
        files->files = std::move(answer);
    } catch (...) {
        // A post without its images is still a post.
    }
    // Reached after success and failure alike. After a failure `files` is still empty, which is
    // how FeedImages knows to stay hidden.
    files->done = true;
    files->changed->notify();
}

} // namespace

// --- images

FeedImages::FeedImages(std::shared_ptr<FeedFiles> files, BoardImageFactory image, QWidget* parent)
    : QWidget(parent), files_(std::move(files)), image_(std::move(image)) {
    setObjectName(QStringLiteral("feed-images"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    pages_ = new RoundedPages(this);
    stack_ = new QStackedLayout(pages_);
    stack_->setContentsMargins(0, 0, 0, 0);
    prev_ = grid::iconButton(
        QStringLiteral("feed-prev-image"), QStringLiteral("chevron-left"), 20, &kit::theme::ColorScheme::onSurface,
        [](const AppLocalizations& l) { return l.feedPreviousImage(); }, this);
    next_ = grid::iconButton(
        QStringLiteral("feed-next-image"), QStringLiteral("chevron-right"), 20, &kit::theme::ColorScheme::onSurface,
        [](const AppLocalizations& l) { return l.feedNextImage(); }, this);
    for (QToolButton* b : {prev_, next_}) {
        bindStyle(b, [b](const kit::theme::ThemeData& t) {
            QColor back = QColor::fromRgba(t.colors.surface);
            back.setAlphaF(0.8);
            b->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 4px; border-radius: 14px; "
                                            "background: %1; }")
                                 .arg(back.name(QColor::HexArgb)));
        });
    }
    connect(prev_, &QToolButton::clicked, this, [this] { showPage(currentPage() - 1); });
    connect(next_, &QToolButton::clicked, this, [this] { showPage(currentPage() + 1); });
    // Subscribing comes first, then one direct fill: a list that was already received for an
    // earlier build of this post will not notify again, so its images have to be taken here.
    subscription_ = files_->changed->add([this] { fill(); });
    fill();
}

// Before any image is known the hint is empty. Afterwards 320 by 320 is just the preferred size;
// heightForWidth keeps the block square at the width it really gets.
QSize FeedImages::sizeHint() const { return uris_.isEmpty() ? QSize(0, 0) : QSize(320, 320); }

// Without pages the stacked layout reports -1.
int FeedImages::currentPage() const { return stack_->currentIndex(); }

// Out-of-range pages are pulled to the nearest end: with 3 images, page 3 becomes 2 and page -1
// becomes 0. The empty case must return first, since the upper bound would be -1 and std::clamp
// needs its bounds in order.
void FeedImages::showPage(int page) {
    if (uris_.isEmpty())
        return;
    stack_->setCurrentIndex(std::clamp(page, 0, int(uris_.size()) - 1));
    placeButtons();
}

// Runs from the constructor and on each notification. Once there are uris the pages exist as well,
// so a further call must not append them a second time.
void FeedImages::fill() {
    if (!uris_.isEmpty())
        return;
    if (!files_->files) {
        setVisible(false);
        return;
    }
    for (const FileItemDto& file : *files_->files)
        if (file.isImage())
            uris_.append(file.uri);
    // Every uri gets a page, even when there is no image factory or it returns null; a plain
    // coloured page then stands in. Page indexes therefore match the indexes in uris_, which
    // showPage and placeButtons count on.
    for (const QString& uri : uris_) {
        QWidget* page = image_ ? image_(uri) : nullptr;
        if (!page) {
            page = new QWidget;
            page->setAttribute(Qt::WA_StyledBackground);
            bindStyle(page, [page](const kit::theme::ThemeData& t) {
                page->setStyleSheet(
                    QStringLiteral("background: %1;").arg(QColor::fromRgba(t.colors.surfaceContainerLow).name()));
            });
        }
        page->setParent(pages_);
        stack_->addWidget(page);
    }
    // The block takes the focus only when it has images, so Tab does not stop at an invisible one.
    if (!uris_.isEmpty()) {
        setFocusPolicy(Qt::StrongFocus);
        kit::ui::drawFocusRing(this, 10);
    }
    // No image: the block takes no space at all.
    setVisible(!uris_.isEmpty());
    // The size hint has just changed from nothing to a square, and the surrounding layout has to
    // be told to ask for it again.
    updateGeometry();
    placeButtons();
}

// No layout manages pages_ or the arrow buttons, so they are placed by hand for each size.
void FeedImages::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    pages_->setGeometry(rect());
    placeButtons();
}

// An arrow shows only if there is a page on its side: with 3 images, page 0 has just the next
// arrow, page 1 both and page 2 just the previous one. Both lie over the pages and are raised to
// stay on top of them.
void FeedImages::placeButtons() {
    const int n = int(uris_.size());
    const int page = currentPage();
    prev_->setVisible(n > 1 && page > 0);
    next_->setVisible(n > 1 && page < n - 1);
    const QSize size = prev_->sizeHint();
    prev_->move(8, (height() - size.height()) / 2);
    next_->move(width() - size.width() - 8, (height() - size.height()) / 2);
    prev_->raise();
    next_->raise();
}

// An arrow key with no page left in its direction goes to QWidget, which ignores it and so lets
// the parent have it. Enter and Space take the same way up and open the post.
void FeedImages::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left && currentPage() > 0)
        return showPage(currentPage() - 1);
    if (event->key() == Qt::Key_Right && currentPage() < pageCount() - 1)
        return showPage(currentPage() + 1);
    QWidget::keyPressEvent(event);
}

void FeedImages::mousePressEvent(QMouseEvent* event) {
    pressAt_ = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void FeedImages::mouseReleaseEvent(QMouseEvent* event) {
    // A horizontal drag turns the page; anything shorter is the post's tap.
    const int dx = event->position().toPoint().x() - pressAt_.x();
    // With a drag from x = 200 to x = 140, dx is -60 and the next page comes; 60 to the right
    // brings the previous one. Exactly 40 still counts as a tap. showPage clamps at both ends, and
    // a single image has nothing to turn, so its drags go on to the post.
    if (std::abs(dx) > 40 && pageCount() > 1) {
        showPage(currentPage() + (dx < 0 ? 1 : -1));
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// --- view

FeedBoardView::FeedBoardView(kit::ProviderContainer& container, WidgetConfigDto widget,
                             std::optional<QString> pageTitle, BoardServices services, QWidget* parent)
    : TitledBoardFrame(parent),
      container_(container),
      widget_(std::move(widget)),
      pageTitle_(std::move(pageTitle)),
      services_(std::move(services)) {
    setObjectName(QStringLiteral("feedBoardView"));
    if (!services_.mailLauncher)
        services_.mailLauncher = defaultMailLauncher();
    // The texts are set while the content is built, so a change of language needs a rebuild.
    connect(&LanguageSignal::instance(), &LanguageSignal::changed, this, [this] { refresh(); });
    refresh();
}

FeedBoardView::~FeedBoardView() = default;

// A widget can be shown many times; started_ lets the loading begin just once. Without a table
// there is nothing to load and the content built by the constructor stays.
void FeedBoardView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (started_)
        return;
    started_ = true;
    if (!widget_.dataTableId)
        return;
    rows_.start(
        container_, widget_, services_.dataSource, {}, [this] { refresh(); }, "boards");
    // A post's value left unconfirmed and read back not stored shows the service's value again.
    notStored_ = controller()->listenNotStored([this](std::int64_t, std::int64_t) {
        kit::ui::SnackBarOptions options;
        options.text = currentLocalizations().gridCouldNotSave();
        options.durationMs = 4000;
        kit::ui::showSnackBar(QPointer<QWidget>(this), options);
    });
    // The first refresh ran without a controller. Now that one exists, this call replaces the
    // blank placeholder by the state the controller is in.
    refresh();
}

bool FeedBoardView::canWrite() const { return boardWritable(container_, widget_); }

// Empty until the first show has started the rows.
QList<ViewerColumnDto> FeedBoardView::visibleColumns() const {
    return controller() ? boardVisibleColumns(widget_.properties, controller()->meta()) : QList<ViewerColumnDto>();
}

// The local shared pointer keeps the controller alive for as long as the sheet is open and this
// coroutine is waiting.
QCoro::Task<void> FeedBoardView::openRow(std::int64_t rowNum) {
    const std::shared_ptr<BoardRowsController> own = rows_.controller();
    if (!own)
        co_return;
    auto showing = showGridRowSheet(this, canWrite(), visibleColumns(), own, rowNum, services_.mailLauncher);
    co_await std::move(showing);
}

// Returns the one list kept for the row and asks the service on the first call only. The caller
// must have checked that a table is set. The files are asked for by column and row: column 7 and
// row 42 give "7_42".
std::shared_ptr<FeedFiles> FeedBoardView::filesOf(std::int64_t rowNum, std::int64_t imageColumn) {
    if (auto known = files_.value(rowNum))
        return known;
    auto files = std::make_shared<FeedFiles>();
    // Stored before the request starts, so a rebuild while it is still running finds this entry
    // and does not ask again.
    files_.insert(rowNum, files);
    std::shared_ptr<FileApi> api = services_.files ? services_.files : container_.read(fileApiProvider);
    kit::startDetached("boards", fetchFiles(files, std::move(api), QString::number(*widget_.dataTableId),
                                            QString::number(imageColumn) + u'_' + QString::number(rowNum)));
    return files;
}

// Changes the title alone and leaves the posts as they are. Before the meta data has come the new
// title is just remembered, and refresh shows it later.
void FeedBoardView::setPageTitle(const QString& title) {
    if (pageTitle_ == title)
        return;
    pageTitle_ = title;
    if (!controller() || !controller()->meta())
        return; // no title is shown before the meta data
    showTitle(resolveBoardTitle(widget_.properties, pageTitle_, controller()->meta()->group.groupName));
}

// Goes from the least known state to the most: no controller, no meta data, then posts. As soon as
// there is meta data the error is no longer looked at, and the posts are built from the rows the
// controller holds.
void FeedBoardView::refresh() {
    const AppLocalizations& l10n = currentLocalizations();
    if (!controller()) {
        hideTitle();
        if (widget_.dataTableId) {
            setContent(new QWidget, true); // not shown yet
            return;
        }
        QLabel* line = grid::roleLabel("bodyMedium", nullptr);
        line->setObjectName(QStringLiteral("board-not-set-up"));
        line->setWordWrap(true);
        line->setText(l10n.boardsNotSetUp());
        grid::setOutlineColour(line);
        setContent(line, true);
        return;
    }
    const BoardRowsController& c = *controller();
    if (!c.meta()) {
        hideTitle();
        // A refused read has a card of its own without a retry; other errors get the column with
        // one.
        if (c.error() && isTableReadDeniedError(c.error())) {
            setContent(grid::makeReadDeniedCard(nullptr), false);
        } else if (c.error()) {
            // The retry runs long after this call, so it looks the controller up again instead of
            // keeping the reference `c`.
            setContent(failureColumn(c.error(),
                                     [this] {
                                         if (controller())
                                             kit::startDetached("boards", controller()->load());
                                     }),
                       true);
        } else {
            setContent(spinnerArea(), true);
        }
        return;
    }
    showTitle(resolveBoardTitle(widget_.properties, pageTitle_, c.meta()->group.groupName));
    setContent(buildPosts(), true);
}

// Needs a controller that has its meta data; refresh checks both before calling.
QWidget* FeedBoardView::buildPosts() {
    const AppLocalizations& l10n = currentLocalizations();
    const BoardRowsController& c = *controller();
    const ViewerMetaDto& meta = *c.meta();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("feed-body"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    const std::optional<std::int64_t> imageColumn = propColumn(widget_.properties, "feedRepImageColumnField");
    const ViewerColumnDto* info = boardColumn(meta, propColumn(widget_.properties, "feedRepInfoColumnField"));

    // While rows are still loading, an empty list does not yet mean that there are no posts.
    if (c.rows().isEmpty() && !c.loading()) {
        QLabel* none = grid::roleLabel("bodyMedium", body);
        none->setObjectName(QStringLiteral("feed-empty"));
        none->setAlignment(Qt::AlignCenter);
        none->setText(l10n.feedNoPosts());
        grid::setOutlineColour(none);
        layout->addWidget(none);
    }
    QSet<std::int64_t> held;
    for (const ViewerRowDto& row : c.rows()) {
        held.insert(row.rowNum);
        // The tap callback outlives this loop, so it captures the number and not the reference to
        // the row.
        const std::int64_t rowNum = row.rowNum;
        auto* post = new FeedPost(
            rowNum, [this, rowNum] { kit::startDetached("boards", openRow(rowNum)); }, body);
        auto* postColumn = new QVBoxLayout(post);
        postColumn->setContentsMargins(0, 0, 0, 0);
        postColumn->setSpacing(6);
        // Collects what a screen reader says for the post: the cell's text and, if shown, the
        // unconfirmed note, joined by "; ".
        QStringList spoken;
        if (imageColumn && widget_.dataTableId)
            postColumn->addWidget(new FeedImages(filesOf(rowNum, *imageColumn), services_.image, post));
        if (info) {
            if (info->isAutomated()) {
                QLabel* badge = grid::roleLabel("labelSmall", post);
                badge->setObjectName(QStringLiteral("post-automated"));
                badge->setText(kFeedAutomatedMarker);
                bindStyle(badge, [badge](const kit::theme::ThemeData& t) {
                    badge->setStyleSheet(
                        QStringLiteral("color: %1; font-weight: bold;").arg(QColor::fromRgba(t.colors.primary).name()));
                });
                postColumn->addWidget(badge);
            }
            auto* cell = new CellValueView({*info, cellOf(row, info->columnId), *widget_.dataTableId, rowNum, 4,
                                            info->isAutomated() && row.isCannotCompute(info->columnId)},
                                           post);
            cell->setObjectName(QStringLiteral("post-info"));
            // Lets clicks on the cell fall through to the post, which opens the row.
            cell->setAttribute(Qt::WA_TransparentForMouseEvents);
            postColumn->addWidget(cell);
            spoken.append(cell->accessibleName());
            if (c.isUnconfirmed(rowNum, info->columnId)) {
                QLabel* mark = grid::roleLabel("bodySmall", post);
                mark->setObjectName(QStringLiteral("post-unconfirmed"));
                mark->setWordWrap(true);
                mark->setText(l10n.gridMayHaveSaved());
                grid::setOutlineColour(mark);
                postColumn->addWidget(mark);
                spoken.append(mark->text());
            }
        }
        // A post without an info cell has no text of its own and is named after its action.
        post->setAccessibleName(spoken.isEmpty() ? l10n.boardsOpenRow() : spoken.join(QStringLiteral("; ")));
        // Keeps a post that has neither visible images nor an info cell tall enough to be clicked.
        post->setMinimumHeight(24);
        layout->addWidget(post);
    }
    // Posts that left the feed take their file lists with them.
    for (auto it = files_.begin(); it != files_.end();)
        it = held.contains(it.key()) ? std::next(it) : files_.erase(it);
    // The button tells how many rows are left: 50 in total with 20 loaded gives 30. It is disabled
    // while the next rows are on their way.
    if (c.hasMore()) {
        QPushButton* more = grid::button("board-load-more", "outlined", {}, body);
        more->setText(l10n.boardsLoadMore(QString::number(c.totalRows() - c.rows().size())));
        more->setAccessibleName(more->text());
        more->setEnabled(!c.loadingMore());
        connect(more, &QPushButton::clicked, this, [this] {
            if (!controller())
                return;
            // The coroutine lambda captures nothing and gets the controller as a parameter.
            // Parameters are kept in the coroutine's frame, whereas captures would vanish with the
            // temporary lambda at its first suspension.
            kit::startDetached("boards", [](std::shared_ptr<BoardRowsController> controller) -> QCoro::Task<void> {
                try {
                    co_await controller->loadMore();
                } catch (...) {
                    // The controller keeps its rows; the button stays.
                }
            }(controller()));
        });
        layout->addWidget(more, 0, Qt::AlignHCenter);
    }
    return body;
}

// Sets the image factory alone; the constructor adds the default mail launcher, and filesOf falls
// back to the container's file service.
QWidget* makeFeedBoardView(kit::ProviderContainer& container, const WidgetConfigDto& widget,
                           const std::optional<QString>& pageTitle, BoardImageFactory image) {
    BoardServices services;
    services.image = std::move(image);
    return new FeedBoardView(container, widget, pageTitle, std::move(services));
}

} // namespace vl::boards
