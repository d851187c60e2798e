/*
 * Shows one table as a board of row cards with a title, search, groups, paging and a way to add
 * rows. The constructor builds the widgets once, the first show starts loading through start(),
 * and changes in the rows come back to refresh(), which picks the visible parts and ends in
 * refreshEntries() to rebuild the cards. Adds whose outcome is unknown are held in CreateDoubts,
 * outside the view; the rows they may have made pass through marks_ to the cards and the row
 * sheet. Coroutines that touch the view after a wait check a life token first, since the board may
 * be gone by then.
 */
#include "app/screens/board/grid/grid_board_view.h"

#include "app/api/create_in_doubt.h"
#include "app/api/error_messages.h"
#include "app/api/write_shapes.h"
#include "app/api/write_outcome.h"
#include "app/board/board_config.h"
#include "app/board/board_data_source.h"
#include "app/board/cells/board_save_messages.h"
#include "app/screens/board/grid/grid_card_list.h"
#include "app/screens/board/grid/grid_row_sheet.h"
#include "app/screens/board/grid/grid_widgets.h"
#include "app/board/table_write_access.h"
#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "app/widgets/progress_ring.h"
#include "app/writes/create_doubts.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/snack_bar_host.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

namespace {

using kit::theme::currentTheme;

// Three grey blocks while the first rows load.
class BoardSkeleton : public QWidget {
public:
    explicit BoardSkeleton(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("board-skeleton"));
        // Three blocks of 76 and two gaps of 8 make 244. paintEvent uses the same numbers, so they
        // must change together.
        setFixedHeight(3 * 76 + 2 * 8);
        // The colour is read while painting, so a theme change needs no more than a repaint.
        bindStyle(this, [this](const kit::theme::ThemeData&) { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(currentTheme().colors.surfaceContainerLow));
        // The blocks start at 0, 84 and 168, and the last one ends at the fixed height of 244.
        for (int i = 0; i < 3; ++i)
            painter.drawRoundedRect(QRectF(0, i * (76 + 8), width(), 76), 10, 10);
    }
};

} // namespace

// Builds the parts in the order they stand from top to bottom and leaves their visibility to
// refresh(). No rows are asked for here; that waits for start(), so a board that is built but not
// shown costs no load. The click handlers check controller() because there is none before start(),
// nor later if the widget has no table.
GridBoardView::GridBoardView(kit::ProviderContainer& container, WidgetConfigDto widget,
                             std::optional<QString> pageTitle, std::optional<QList<std::int64_t>> selectedColumnIds,
                             GridNavigation navigation, std::shared_ptr<BoardDataSource> source, QWidget* parent)
    : boards::BoardFrame(QMargins(16, 14, 16, 14), 10, parent),
      container_(container),
      widget_(std::move(widget)),
      pageTitle_(std::move(pageTitle)),
      selectedColumnIds_(std::move(selectedColumnIds)),
      navigation_(std::move(navigation)),
      source_(std::move(source)),
      mailLauncher_(defaultMailLauncher()),
      marks_(std::make_shared<kit::Observable<QSet<std::int64_t>>>()) {
    setObjectName(QStringLiteral("gridBoardView"));
    QVBoxLayout* column = cardColumn();

    noTable_ = grid::roleLabel("bodyMedium", this);
    noTable_->setObjectName(QStringLiteral("board-no-table"));
    bindText(noTable_, [](const AppLocalizations& l) { return l.gridFailedToLoad(); });
    column->addWidget(noTable_);

    // A failed first load.
    failure_ = new QWidget(this);
    failure_->setObjectName(QStringLiteral("board-failure"));
    auto* failureColumn = new QVBoxLayout(failure_);
    failureColumn->setContentsMargins(0, 0, 0, 0);
    failureColumn->setSpacing(6);
    auto* failureLine = new QHBoxLayout;
    failureLine->setSpacing(8);
    auto* failureIcon = new QLabel(failure_);
    // The colour is drawn into the pixmap, so the icon has to be made again for each theme.
    bindStyle(failureIcon, [failureIcon](const kit::theme::ThemeData& t) {
        failureIcon->setPixmap(kit::ui::IconFont::instance().pixmap(
            QStringLiteral("circle-alert"), 20, QColor::fromRgba(t.colors.error), failureIcon->devicePixelRatioF()));
    });
    auto* failureText = grid::roleLabel("bodyMedium", failure_);
    bindText(failureText, [](const AppLocalizations& l) { return l.gridFailedToLoad(); });
    failureLine->addWidget(failureIcon);
    failureLine->addWidget(failureText, 1);
    failureColumn->addLayout(failureLine);
    failureMessage_ = grid::roleLabel("bodySmall", failure_);
    failureMessage_->setObjectName(QStringLiteral("board-failure-message"));
    failureMessage_->setWordWrap(true);
    // Lets the member select and copy the error text.
    failureMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    failureColumn->addWidget(failureMessage_);
    auto* retry = grid::button(
        "board-retry", "text", [](const AppLocalizations& l) { return l.gridRetry(); }, failure_);
    // Retry uses the existing controller, whose state then decides through refresh() whether this
    // part stays.
    connect(retry, &QPushButton::clicked, this, [this] {
        if (controller())
            kit::startDetached("grid", controller()->load());
    });
    failureColumn->addWidget(retry, 0, Qt::AlignLeft);
    column->addWidget(failure_);

    denied_ = grid::makeReadDeniedCard(this);
    column->addWidget(denied_);

    // Header: title and count, search and add.
    header_ = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(4);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = new ElidedLabel(header_);
    // Titles come from configuration, so markup in them is shown as typed and not interpreted.
    title_->setTextFormat(Qt::PlainText);
    title_->setProperty("textRole", "titleMedium");
    title_->setObjectName(QStringLiteral("board-title"));
    // The title's own width is ignored in the layout, so a long one is cut short instead of
    // pushing the buttons out of the header.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    count_ = grid::roleLabel("bodySmall", header_);
    count_->setObjectName(QStringLiteral("board-count"));
    titles->addWidget(title_);
    titles->addWidget(count_);
    headerRow->addLayout(titles, 1);
    search_ = grid::iconButton(
        QStringLiteral("board-search"), QStringLiteral("search"), 20, &kit::theme::ColorScheme::onSurfaceVariant,
        [](const AppLocalizations& l) { return l.gridSearch(); }, header_);
    connect(search_, &QToolButton::clicked, this, [this] { toggleSearch(); });
    headerRow->addWidget(search_);
    // Takes the place of the add button while adding_ is set; refresh() shows one or the other,
    // and neither to a member who cannot write.
    addRing_ = new ProgressRing(20, 2, header_);
    addRing_->setObjectName(QStringLiteral("board-adding"));
    grid::bindRingColour(addRing_);
    headerRow->addWidget(addRing_);
    add_ = grid::iconButton(
        QStringLiteral("board-add-row"), QStringLiteral("plus"), 22, &kit::theme::ColorScheme::primary,
        [](const AppLocalizations& l) { return l.gridAddRow(); }, header_);
    connect(add_, &QToolButton::clicked, this, [this] { kit::startDetached("grid", addRow()); });
    headerRow->addWidget(add_);
    column->addWidget(header_);

    searchRow_ = new QWidget(this);
    auto* searchLine = new QHBoxLayout(searchRow_);
    searchLine->setContentsMargins(0, 0, 0, 0);
    searchField_ = new QLineEdit(searchRow_);
    searchField_->setObjectName(QStringLiteral("board-search-field"));
    searchField_->setInputMethodHints(Qt::ImhNoPredictiveText);
    auto* magnifier = new QAction(searchField_);
    searchField_->addAction(magnifier, QLineEdit::LeadingPosition);
    bindStyle(searchField_, [magnifier](const kit::theme::ThemeData& t) {
        magnifier->setIcon(kit::ui::IconFont::instance().icon(QStringLiteral("search"),
                                                              QColor::fromRgba(t.colors.onSurfaceVariant), 20));
    });
    bindText(
        searchField_, [](const AppLocalizations& l) { return l.gridSearch(); },
        [this](const QString& text) {
            // A placeholder disappears once text is typed, so the same words are also set as the
            // accessible name.
            searchField_->setPlaceholderText(text);
            searchField_->setAccessibleName(text);
        });
    // A search goes out on Return, not with each letter typed.
    connect(searchField_, &QLineEdit::returnPressed, this, [this] { submitSearch(searchField_->text()); });
    searchLine->addWidget(searchField_);
    column->addWidget(searchRow_);

    skeleton_ = new BoardSkeleton(this);
    column->addWidget(skeleton_);

    empty_ = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(0, 16, 0, 16);
    emptyColumn->setSpacing(10);
    emptyText_ = grid::roleLabel("bodyMedium", empty_);
    emptyText_->setObjectName(QStringLiteral("board-empty"));
    emptyText_->setAlignment(Qt::AlignCenter);
    grid::setOutlineColour(emptyText_);
    emptyColumn->addWidget(emptyText_);
    emptyAdd_ = grid::button(
        "board-empty-add-row", "outlined", [](const AppLocalizations& l) { return l.gridAddRow(); }, empty_);
    // This icon has its colour drawn in as well and is made again on a theme change.
    bindStyle(emptyAdd_, [this](const kit::theme::ThemeData& t) {
        emptyAdd_->setIcon(
            kit::ui::IconFont::instance().icon(QStringLiteral("plus"), QColor::fromRgba(t.colors.primary), 18));
    });
    connect(emptyAdd_, &QPushButton::clicked, this, [this] { kit::startDetached("grid", addRow()); });
    emptyColumn->addWidget(emptyAdd_, 0, Qt::AlignHCenter);
    column->addWidget(empty_);

    list_ = new GridCardList(true, this);
    connect(list_, &GridCardList::rowTapped, this,
            [this](std::int64_t rowNum) { kit::startDetached("grid", openRow(rowNum)); });
    connect(list_, &GridCardList::subTableTapped, this,
            [this](std::int64_t rowNum) { kit::startDetached("grid", openSubTable(rowNum)); });
    // Opening and closing a group is the controller's state, not the list's, so it survives a
    // rebuild of the entries.
    connect(list_, &GridCardList::groupTapped, this, [this](const QString& value) {
        if (controller())
            controller()->toggleGroup(value);
    });
    connect(list_, &GridCardList::groupMoreTapped, this, [this](const QString& value) {
        if (controller())
            kit::startDetached("grid", controller()->loadGroupMore(value));
    });
    column->addWidget(list_);

    moreRing_ = new ProgressRing(22, 2.5, this);
    moreRing_->setObjectName(QStringLiteral("board-loading-more"));
    grid::bindRingColour(moreRing_);
    column->addWidget(moreRing_, 0, Qt::AlignHCenter);
    // Made without a text, because its label carries the number of rows left and refresh() writes
    // that each time.
    more_ = grid::button("board-load-more", "outlined", {}, this);
    connect(more_, &QPushButton::clicked, this, [this] {
        if (!controller())
            return;
        // A failed page leaves the rows as they are and offers the button again.
        kit::startDetached("grid", [](std::shared_ptr<BoardRowsController> c) -> QCoro::Task<void> {
            // The controller comes in as a parameter, which the coroutine keeps for as long as it
            // runs. A captured pointer would live in the temporary lambda and be gone at the first
            // wait.
            try {
                co_await c->loadMore();
            } catch (...) {}
        }(controller()));
    });
    column->addWidget(more_, 0, Qt::AlignHCenter);

    // refresh() reads the current language and theme on each call, so a change of either only
    // needs another call. This covers the texts with counts in them and the search icon, which
    // depends on state.
    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
    bindStyle(this, [this](const kit::theme::ThemeData&) {
        refresh();
        update();
    });
    refresh();
}

GridBoardView::~GridBoardView() = default;

void GridBoardView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The event comes again each time the board is shown, for example after a tab change; only the
    // first one starts the load.
    if (!started_)
        start();
}

// Runs once, from the first show. rows_.start() must come before the rest, because the listeners
// and the look for earlier adds use controller() without checking it.
void GridBoardView::start() {
    started_ = true;
    // Without a table id no controller is made, and refresh() shows the line that stands for a
    // missing table.
    if (!widget_.dataTableId) {
        refresh();
        return;
    }
    rows_.start(
        container_, widget_, source_, widget_.properties, [this] { refresh(); }, "grid");
    // A value left unconfirmed and read back not stored shows the service's value again: said here too,
    // for the member who closed the row sheet meanwhile.
    notStored_ = controller()->listenNotStored([this](std::int64_t, std::int64_t) {
        kit::ui::SnackBarOptions options;
        options.text = currentLocalizations().gridCouldNotSave();
        options.durationMs = 4000;
        kit::ui::showSnackBar(QPointer<QWidget>(this), options);
    });
    // The marks of rows an add in doubt may have made follow the member's doubts, read again as the board opens.
    doubtsChanged_ = container_.listen(createDoubtsProvider,
                                       [this](const QSet<QString>*, const QSet<QString>&) { refreshEntries(); });
    // Rows are read again only if a held add names some that could be marked. A doubt without such
    // rows needs no look here; addRow() still asks about it.
    if (!mayBeAdded().isEmpty())
        kit::startDetached("grid", markEarlierAdds());
    refresh();
}

bool GridBoardView::canWrite() const { return boards::boardWritable(container_, widget_); }

// An explicit selection wins and sets the order: ids 7, 3 over the columns 3, 5, 7 give 7, then 3.
// Ids the table does not have are dropped, and an empty selection gives no columns. Only a missing
// selection falls back to the widget's properties. Before the meta data arrives the list is empty.
QList<ViewerColumnDto> GridBoardView::visibleColumns() const {
    QList<ViewerColumnDto> out;
    if (!controller() || !controller()->meta())
        return out;
    const QList<ViewerColumnDto>& columns = controller()->meta()->columns;
    if (selectedColumnIds_) {
        for (const std::int64_t id : *selectedColumnIds_) {
            for (const ViewerColumnDto& column : columns) {
                if (column.columnId == id)
                    out.append(column);
            }
        }
        return out;
    }
    return boards::boardVisibleColumns(widget_.properties, controller()->meta());
}

void GridBoardView::setPageTitle(const QString& title) {
    // An unchanged title costs nothing, so a caller may pass it on freely.
    if (pageTitle_ == title)
        return;
    pageTitle_ = title;
    if (!controller() || !controller()->meta())
        return; // no title is shown before the meta data
    // Resolved just as in refresh(), so both must change together or the title would jump at the
    // next refresh.
    const std::optional<QString> shown =
        resolveBoardTitle(widget_.properties, pageTitle_, controller()->meta()->group.groupName);
    title_->setVisible(header_->isVisible() && shown && !shown->isEmpty());
    title_->setFullText(shown.value_or(QString()));
    list_->setAccessibleName(title_->fullText());
}

// Sets each part's visibility afresh from the current state, so it can be called at any time and
// as often as needed. The cases run from no table, through a failed or refused first load and
// waiting for meta data, to the content itself.
void GridBoardView::refresh() {
    const AppLocalizations& l10n = currentLocalizations();
    const bool hasController = controller() != nullptr;
    // A failure takes over the board only while there are no rows. If some are loaded, they stay
    // and the error is not shown here.
    const bool failedFirst = hasController && controller()->error() && controller()->rows().isEmpty();
    const bool denied = failedFirst && isTableReadDeniedError(controller()->error());
    // No error and no meta data yet means the first load is still on its way, which shows the
    // skeleton without a header.
    const bool noMeta = hasController && !failedFirst && !controller()->meta();
    const bool content = hasController && !failedFirst && !noMeta;

    // Without a table: only the failure line. Before the first start: nothing but the frame.
    noTable_->setVisible(started_ && !widget_.dataTableId);
    failure_->setVisible(failedFirst && !denied);
    denied_->setVisible(denied);
    // The refusal card stands alone, without the board's own frame around it.
    setFramed(!denied);
    if (failedFirst && !denied)
        failureMessage_->setText(errorMessage(l10n, controller()->error()));

    header_->setVisible(content);
    searchRow_->setVisible(content && searchOpen_);
    // These start out false, so the body parts are hidden on each path that does not reach the
    // content.
    bool bodySkeleton = false;
    bool emptyShown = false;
    bool listShown = false;
    bool more = false;
    if (content) {
        const BoardRowsController& c = *controller();
        const bool writable = canWrite();
        const std::optional<QString> title =
            resolveBoardTitle(widget_.properties, pageTitle_, c.meta()->group.groupName);
        title_->setVisible(title && !title->isEmpty());
        title_->setFullText(title.value_or(QString()));
        list_->setAccessibleName(title_->fullText());
        count_->setText(l10n.gridRowCount(int(c.totalRows())));
        search_->setIcon(
            kit::ui::IconFont::instance().icon(searchOpen_ ? QStringLiteral("search-x") : QStringLiteral("search"),
                                               QColor::fromRgba(currentTheme().colors.onSurfaceVariant), 20));
        search_->setAccessibleName(searchOpen_ ? l10n.gridCloseSearch() : l10n.gridSearch());
        addRing_->setVisible(writable && adding_);
        add_->setVisible(writable && !adding_);

        const bool grouped = c.groupingColumn().has_value();
        // A grouped board is judged by its groups, since closed groups can exist without a single
        // row loaded.
        const bool nothing = grouped ? c.groups().isEmpty() : c.rows().isEmpty();
        // The skeleton appears only when there is nothing to show yet; during a reload the old
        // rows or groups stay in place.
        if (c.loading() && c.rows().isEmpty() && c.groups().isEmpty()) {
            bodySkeleton = true;
        } else if (nothing) {
            emptyShown = true;
            const bool searching = !c.search().isEmpty();
            emptyText_->setText(searching ? l10n.gridNoResults() : l10n.gridNoRows());
            // No add button under a search without hits: the board is not empty, only the result
            // is.
            emptyAdd_->setVisible(writable && !searching);
        } else {
            listShown = true;
            // Groups load further rows through their own footers, so the button for the whole list
            // is for ungrouped boards only.
            more = !grouped && c.hasMore();
        }
        if (more) {
            moreRing_->setVisible(c.loadingMore());
            more_->setVisible(!c.loadingMore());
            // The number of rows still missing: with 120 in total and 50 loaded the button offers
            // 70.
            more_->setText(l10n.gridLoadMore(QString::number(c.totalRows() - c.rows().size())));
        }
    }
    skeleton_->setVisible(noMeta || bodySkeleton);
    empty_->setVisible(emptyShown);
    list_->setVisible(listShown);
    // Hides what an earlier refresh may have shown; the branch above touches these two only while
    // more rows exist.
    if (!more) {
        moreRing_->setVisible(false);
        more_->setVisible(false);
    }
    refreshEntries();
}

// Builds the complete list of cards from the controller's rows or groups. It is separate from
// refresh() so that a change in the doubts can renew the marks without touching the header and the
// rest.
void GridBoardView::refreshEntries() {
    // Set before the early return, so whoever holds marks_ sees the current ids even while the
    // board has no meta data.
    marks_->set(mayBeAdded());
    if (!controller() || !controller()->meta()) {
        list_->cardModel()->setEntries({});
        return;
    }
    const BoardRowsController& c = *controller();
    const std::optional<std::int64_t> subTable = subGridTableId(c.meta()->viewerSetting);
    std::vector<GridCardEntry> entries;
    const QList<ViewerColumnDto> columns = visibleColumns();
    const QSet<std::int64_t> mayBeAdded = marks_->get();
    // Marks go by the data row id, so a row without one is never marked; unconfirmed values go by
    // row number and column. Only the columns on view are checked for those.
    auto rowEntry = [&c, &columns, &mayBeAdded](const ViewerRowDto& row) {
        GridCardEntry entry;
        entry.kind = GridCardEntry::Kind::row;
        // Keys are built from the row number or the group value, not from the position, so a row
        // keeps its key when others come in before it.
        entry.key = QStringLiteral("row-") + QString::number(row.rowNum);
        entry.row = row;
        entry.mayBeAdd = row.dataRowId && mayBeAdded.contains(*row.dataRowId);
        for (const ViewerColumnDto& column : columns)
            if (c.isUnconfirmed(row.rowNum, column.columnId))
                entry.unconfirmed.append(column.columnId);
        return entry;
    };
    list_->cardModel()->setCardContext(columns, c.tableId(), 4, subTable.has_value());
    if (!c.groupingColumn()) {
        entries.reserve(std::size_t(c.rows().size()));
        for (const ViewerRowDto& row : c.rows())
            entries.push_back(rowEntry(row));
    } else {
        // Groups hold only row numbers. This index leads from a number to its place in rows(),
        // which spares a search through all rows for each card.
        QHash<std::int64_t, int> byNum;
        byNum.reserve(c.rows().size());
        for (int i = 0; i < c.rows().size(); ++i)
            byNum.insert(c.rows()[i].rowNum, i);
        for (const std::shared_ptr<BoardRowGroup>& group : c.groups()) {
            GridCardEntry header;
            header.kind = GridCardEntry::Kind::groupHeader;
            header.key = QStringLiteral("group-") + group->value;
            header.group = GridCardGroupText(group->value, group->label);
            header.count = group->rowCount;
            header.expanded = group->expanded;
            entries.push_back(header);
            // A closed group contributes its header alone, even if its rows are loaded.
            if (!group->expanded)
                continue;
            for (const std::int64_t rowNum : group->rowNums) {
                const auto it = byNum.constFind(rowNum);
                // A number whose row is not among the loaded rows is passed over.
                if (it != byNum.cend())
                    entries.push_back(rowEntry(c.rows()[*it]));
            }
            GridCardEntry footer;
            footer.kind = GridCardEntry::Kind::groupFooter;
            footer.key = QStringLiteral("group-more-") + group->value;
            footer.group = GridCardGroupText(group->value, QString());
            // Loading comes before an old error, so a retry in progress shows as progress.
            // Otherwise the footer offers what is missing: a group of 12 with 5 loaded offers 7.
            if (group->loading) {
                footer.footer = GridCardEntry::Footer::loading;
            } else if (group->error) {
                footer.footer = GridCardEntry::Footer::retry;
            } else if (group->rowNums.size() < group->rowCount) {
                footer.footer = GridCardEntry::Footer::loadMore;
                footer.count = group->rowCount - group->rowNums.size();
            } else {
                // A fully loaded group gets no footer; this skips the push below.
                continue;
            }
            entries.push_back(footer);
        }
    }
    list_->cardModel()->setEntries(std::move(entries));
}

// Closing the search also ends it. New rows are asked for only if a search was in force, so
// opening and closing the field without searching causes no load.
void GridBoardView::toggleSearch() {
    if (!controller())
        return;
    if (searchOpen_) {
        searchOpen_ = false;
        if (!controller()->search().isEmpty()) {
            searchField_->clear();
            kit::startDetached("grid", controller()->setSearch(QString()));
        }
    } else {
        searchOpen_ = true;
    }
    // The field has to be visible before it can take the focus, so refresh() runs first.
    refresh();
    if (searchOpen_)
        searchField_->setFocus(Qt::OtherFocusReason);
}

// An empty text is passed on too, and so brings back all rows.
void GridBoardView::submitSearch(const QString& text) {
    if (controller())
        kit::startDetached("grid", controller()->setSearch(text));
}

namespace {

// The board's own rows, newest first, for the rows an add may have made.
NewestRowsRead newestRowsOf(std::shared_ptr<BoardDataSource> source) {
    // The function owns a share of the source, so a read under way stays valid after the board is
    // gone.
    return [source = std::move(source)](std::int64_t table, std::int64_t limit, std::int64_t offset) {
        return source->loadNewestRows(table, limit, offset);
    };
}

// What the table's earlier adds in doubt came to when looked for again.
struct EarlierAdds {
    bool inDoubt = false; // some may have made a row: the member is asked before another add
    bool marked = false;  // some may be a row still marked
};

// Looks again at the rows the member's earlier grid adds to the table may be: only rows that were there when each
// was first looked for, so a row made later is never marked; one filled in or deleted since is no longer marked.
// The doubts stay until the member answers the question before the next add. A look that cannot read keeps the
// marks as they were.
QCoro::Task<EarlierAdds> lookForEarlierAdds(std::shared_ptr<CreateDoubts> doubts, std::int64_t tableId,
                                            NewestRowsRead read) {
    EarlierAdds out;
    for (const QString& key : doubts->keys()) {
        // The doubts belong to the member, not to this board, and can include other tables and
        // other kinds of add.
        if (!isGridRowAddOf(key, tableId))
            continue;
        const std::optional<RowAdd> add = doubts->held<RowAdd>(key);
        // Nothing readable is held under this key, so it could neither be looked for nor explained
        // to the member; it is dropped.
        if (!add) {
            doubts->forget(key);
            continue;
        }
        // Set before the check for candidates: an add without any row to mark is still in doubt
        // and still leads to the question.
        out.inDoubt = true;
        if (add->mayBe.isEmpty())
            continue;
        std::optional<QList<std::int64_t>> now;
        std::exception_ptr failure;
        try {
            auto looking = rowsAddMayBe(read, *add);
            now = co_await std::move(looking);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            logReadBackFailure(QStringLiteral("grid"), failure);
            // There were candidates and nothing disproved them, so they still count as marked.
            out.marked = true;
            continue;
        }
        // Without a bound (the newest row held before is gone) no row can be named any more: the marks go.
        RowAdd kept = *add;
        kept.mayBe.clear();
        // Keeps the overlap only: with 41 and 42 held and 42 and 43 found now, 42 remains. 41 is
        // gone or filled in, and 43 was not there at the first look.
        for (const std::int64_t id : add->mayBe)
            if (now && now->contains(id))
                kept.mayBe.append(id);
        // Written back only if something fell away. Even an empty list is held, so that the doubt
        // itself outlives its marks.
        if (kept.mayBe != add->mayBe)
            doubts->hold(key, kept);
        out.marked = out.marked || !kept.mayBe.isEmpty();
    }
    co_return out;
}

} // namespace

// Run from start() when held adds already name rows. It only renews marks: nothing is asked here
// and no add in doubt is settled.
QCoro::Task<void> GridBoardView::markEarlierAdds() {
    // Taken before the wait, as the board may be closed while the rows are read; the shared doubts
    // are updated all the same.
    const kit::LifeToken alive = guard_.token();
    const NewestRowsRead read = newestRowsOf(controller()->source());
    auto looking = lookForEarlierAdds(createDoubts(container_), controller()->tableId(), read);
    co_await std::move(looking);
    if (alive)
        refreshEntries();
}

// Joins the candidate rows of all held adds to this table. It works from what is held and reads no
// rows, so it is cheap enough for each refresh. The table id comes from the controller, so without
// one the set is empty.
QSet<std::int64_t> GridBoardView::mayBeAdded() const {
    QSet<std::int64_t> ids;
    if (!controller())
        return ids;
    const std::shared_ptr<CreateDoubts> doubts = createDoubts(container_);
    for (const QString& key : doubts->keys()) {
        if (!isGridRowAddOf(key, controller()->tableId()))
            continue;
        if (const std::optional<RowAdd> add = doubts->held<RowAdd>(key))
            for (const std::int64_t id : add->mayBe)
                ids.insert(id);
    }
    return ids;
}

// Adds one empty row in three steps: look again at earlier adds in doubt, ask the member if there
// are any, then create the row and act on the outcome. adding_ stays set through all of it, the
// question included, so a second press does nothing. On each path where the board still exists,
// finish() clears it.
QCoro::Task<void> GridBoardView::addRow() {
    if (adding_ || !controller())
        co_return;
    const kit::LifeToken alive = guard_.token();
    // "Add row" gives way to progress while the row is added: the focus waits on the progress rather than
    // falling to the first card, and comes back to "Add row" before the sheet opens, so closing the sheet
    // returns there.
    QWidget* focused = window()->focusWidget();
    const bool keyboardOnAdd = focused && (focused == add_ || focused == emptyAdd_);
    adding_ = true;
    // The ring is shown and focused before refresh() hides the button. In the other order the
    // focus would leave the button for the next widget, and a hidden ring could not take it.
    if (keyboardOnAdd) {
        addRing_->setVisible(true);
        addRing_->setFocus(Qt::OtherFocusReason);
    }
    refresh();
    // Held for the whole coroutine, so the add can run to its end and be recorded even if the
    // board is closed meanwhile.
    const std::shared_ptr<BoardRowsController> adder = rows_.controller();
    const std::int64_t tableId = adder->tableId();
    const std::shared_ptr<CreateDoubts> doubts = createDoubts(container_);
    const NewestRowsRead read = newestRowsOf(adder->source());
    // Touches the view, so it may be called only after the life token has been checked.
    const auto finish = [this, keyboardOnAdd] {
        // The focus returns only if it is still on the ring; if the member has moved on to
        // something else, it stays there.
        const bool giveBack = keyboardOnAdd && window()->focusWidget() == addRing_;
        adding_ = false;
        if (giveBack && canWrite()) {
            // Shown ahead of refresh() for the same reason as the ring above: a hidden button
            // cannot take the focus, and refresh() then hides the ring.
            add_->setVisible(true);
            add_->setFocus(Qt::OtherFocusReason);
        }
        refresh();
    };
    kit::ui::SnackBarOptions options;
    options.durationMs = 4000;

    // The member's earlier adds to this table in doubt, also from a board opened again or an earlier sign-in: any
    // of them may have made a row, now or later, and nothing in a row says whose add made it. The member is asked
    // before another row is added, and the marks are read again for the question.
    auto looking = lookForEarlierAdds(doubts, tableId, read);
    const EarlierAdds earlier = co_await std::move(looking);
    if (!alive)
        co_return;
    // The look may have dropped marks, and the cards behind the question should agree with what it
    // says.
    refreshEntries();
    if (earlier.inDoubt) {
        // The texts are fetched after the wait, so they are in the language in use now.
        kit::ui::ConfirmDialogOptions ask;
        ask.title = currentLocalizations().gridAddAskTitle();
        ask.message =
            earlier.marked ? currentLocalizations().gridAddAskMessage() : currentLocalizations().gridAddAskUnmarked();
        ask.confirmLabel = currentLocalizations().gridAddRow();
        ask.cancelLabel = currentLocalizations().gridCancel();
        auto asking = kit::ui::showConfirmDialog(this, ask);
        const bool another = co_await std::move(asking);
        if (!alive)
            co_return;
        // Declining settles nothing: the doubts and their marks stay, and the next press asks
        // again.
        if (!another) {
            finish();
            co_return;
        }
        // The member knows: the earlier adds are settled by that answer, and their marks go.
        for (const QString& key : doubts->keys())
            if (isGridRowAddOf(key, tableId))
                doubts->forget(key);
    }

    // Each press is an add of its own. A row found after a lost answer is never taken for ours, nor opened: the
    // new empty rows there at that first look are marked as the ones it may be, and it stays in doubt.
    CreatesInDoubt<RowAdd, std::int64_t> adds(doubts);
    // These functions hold the reader and the table id, not the view, so they can finish after the
    // board is gone.
    CreatesInDoubt<RowAdd, std::int64_t>::Ways ways;
    ways.area = QStringLiteral("grid");
    ways.listBefore = [read, tableId] { return beforeRowAdd(read, QStringLiteral("grid"), tableId, {}); };
    ways.find = [read](RowAdd before) { return findRowAdd(read, std::move(before)); };
    ways.heldNotToldApart = [](RowAdd before, const std::exception_ptr& failure) {
        // The failure carries the ids of the rows that could be the new one; kept in the held
        // record, they become the marks that mayBeAdded() collects.
        before.mayBe = createMayBe(failure);
        return before;
    };
    // The new row starts empty, so the record made before the add is of no use to the call and is
    // ignored.
    std::function<QCoro::Task<std::int64_t>(RowAdd)> add = [adder](RowAdd) { return adder->addRow(); };
    const QString key = gridRowAddKey(tableId);
    auto adding = adds.create(key, std::move(ways), std::move(add));
    const CreateResult<std::int64_t> created = co_await std::move(adding);
    if (!alive)
        co_return;
    // Runs before the outcome is handled, so the add button is back whatever happened.
    finish();
    const AppLocalizations* l10n = &currentLocalizations();
    switch (created.outcome) {
    case WriteOutcome::saved:
        // Only an answered add: the row is surely ours.
        kit::startDetached("grid", openRow(*created.item));
        // Leaves without a message, since the opened sheet shows the result.
        co_return;
    case WriteOutcome::unknown: {
        // If the held add names candidates, the message can point to the marked cards; otherwise
        // it only says that the outcome is unknown. It stays for 8 seconds instead of 4.
        const std::optional<RowAdd> held = doubts->held<RowAdd>(key);
        options.text = held && !held->mayBe.isEmpty() ? l10n->gridAddMayBeMarked() : l10n->gridAddInDoubt();
        options.durationMs = 8000;
        break;
    }
    case WriteOutcome::failed:
        // An add that was never sent has a text of its own. One that was sent and refused gets the
        // general line followed by the particular reason.
        options.text = createNotSent(created.failure) ? writeFailureText(*l10n, created.failure)
                                                      : l10n->gridCouldNotSave() + QStringLiteral(" · ") +
                                                            viewerSaveErrorMessage(*l10n, created.failure);
        break;
    }
    kit::ui::showSnackBar(QPointer<QWidget>(this), options);
}

// Write access and columns are taken as they are at opening, while the controller and marks_ are
// the very objects the board uses.
QCoro::Task<void> GridBoardView::openRow(std::int64_t rowNum) {
    if (!controller())
        co_return;
    // Every way into a row (its card, a new row's own sheet) shows the mark its card carries.
    auto showing = showGridRowSheet(this, canWrite(), visibleColumns(), controller(), rowNum, mailLauncher_, marks_);
    co_await std::move(showing);
}

// Does nothing unless the table's settings name a sub table and the row is still held, since the
// rows may have changed between drawing the card and the tap.
QCoro::Task<void> GridBoardView::openSubTable(std::int64_t rowNum) {
    if (!controller() || !controller()->meta())
        co_return;
    const std::optional<std::int64_t> subTable = subGridTableId(controller()->meta()->viewerSetting);
    // The row is held as a value, so a reload during the wait cannot pull it away.
    const std::optional<ViewerRowDto> row = controller()->rowByNum(rowNum);
    if (!subTable || !row)
        co_return;
    auto opening = openSubGrid(this, navigation_, *row, controller()->tableId(), controller()->meta()->viewerSetting,
                               controller()->source(), *subTable, widget_.properties);
    co_await std::move(opening);
}

QWidget* makeGridBoardView(kit::ProviderContainer& container, const WidgetConfigDto& widget,
                           const std::optional<QString>& pageTitle,
                           const std::optional<QList<std::int64_t>>& selectedColumnIds,
                           const GridNavigation& navigation) {
    // Source and parent are left to the constructor's defaults.
    return new GridBoardView(container, widget, pageTitle, selectedColumnIds, navigation);
}

} // namespace vl
