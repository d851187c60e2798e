/*
 * Builds the inbox screen and keeps it in step with the notification and auth providers. Each
 * notification value goes through present(), which picks the loading, error or data face; a data
 * value is stored in shown_, from which the chips and rows are then derived. Language, clock and
 * midnight changes rebuild the rows from that same stored state without a new request. Taps and
 * buttons call the notification controller in detached coroutines. The title bar floats over the
 * scroll area, while the list is fixed at the full height of its rows so that one scroll bar moves
 * everything.
 */
#include "app/screens/home/inbox/inbox_screen.h"

#include "app/api/error_messages.h"
#include "app/l10n/bind_text.h"
#include "app/screens/home/home_routes.h"
#include "app/screens/home/inbox/filter_chip_bar.h"
#include "app/screens/home/inbox/inbox_list.h"
#include "app/widgets/pull_to_refresh.h"
#include "app/auth/auth_controller.h"
#include "app/theme/bind_style.h"
#include "app/widgets/progress_ring.h"
#include "kit/async/detached.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/snack_bar_host.h"
#include "kit/ui/accessible_role.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vl {

namespace {

// The style callback keeps the bare pointer, so name must outlive the label; pass a string
// literal.
QLabel* iconLabel(const char* name, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    bindStyle(label, [label, name, size](const kit::theme::ThemeData& t) {
        label->setPixmap(kit::ui::IconFont::instance().pixmap(
            QString::fromLatin1(name), size, QColor::fromRgba(t.colors.outline), label->devicePixelRatioF()));
    });
    return label;
}

// The inbox's app bar: it scrolls away with the list and comes fully back as soon as the list scrolls up
// (or the keyboard reaches one of its controls), without waiting for the top. It lies over the content
// inside the area's viewport, where assistive tools find it; `space` keeps room for it at the top.
class SnappingInboxHeader final : public QObject {
public:
    // Parented to the header, so it is deleted together with the widget it moves and needs no
    // other owner.
    SnappingInboxHeader(QScrollArea* area, QWidget* header, QWidget* space)
        : QObject(header), area_(area), header_(header), space_(space) {
        area->viewport()->installEventFilter(this);
        header->installEventFilter(this);
        last_ = area->verticalScrollBar()->value();
        // Scrolling down pushes the bar up by the same distance, at most its full height; any step
        // up resets it to 0. With a bar 100 high, going from 0 to 30 gives -30, on to 150 gives
        // max(-100, -150) = -100, and back to 149 shows it whole again.
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
            const int delta = value - last_;
            last_ = value;
            if (delta < 0)
                offset_ = 0;
            else
                offset_ = std::max(-header_->height(), offset_ - delta);
            place();
        });
        // Tab can reach a button while the bar is out of view; without this the focused control
        // would stay hidden. Focus moving elsewhere leaves the offset alone.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (now && offset_ != 0 && header_->isAncestorOf(now)) {
                offset_ = 0;
                place();
            }
        });
    }
    int offset() const { return offset_; }

protected:
    // A viewport resize changes the bar's width, and a layout request from the header may change
    // its height. Placing waits for the next event loop turn because place() itself resizes
    // widgets, which should not happen inside the event being delivered. The event is only
    // watched, so it still reaches its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((watched == area_->viewport() && event->type() == QEvent::Resize) ||
            (watched == header_ && event->type() == QEvent::LayoutRequest))
            QTimer::singleShot(0, this, [this] { place(); });
        return QObject::eventFilter(watched, event);
    }

private:
    // Gives the spacer in the content the same height as the bar, so at scroll position 0 the
    // first row starts right below it. The raise keeps the bar above the content widget, its
    // sibling in the viewport.
    void place() {
        const int height = header_->sizeHint().height();
        space_->setFixedHeight(height);
        header_->setGeometry(0, offset_, area_->viewport()->width(), height);
        header_->raise();
    }

    QScrollArea* area_;
    QWidget* header_;
    QWidget* space_;
    // The scroll value seen last; the scroll bar reports only the new value, so the direction
    // comes from the difference.
    int last_ = 0;
    // Top edge of the bar in the viewport, from minus its height (hidden) to 0 (fully shown).
    int offset_ = 0;
};

} // namespace

// The order of construction matters: the callbacks and listeners set up towards the end use the
// widgets, model and timer made before them, so a new listener belongs after everything it
// touches.
InboxScreen::InboxScreen(kit::ProviderContainer& container, RouterSlot router, QWidget* parent)
    : QWidget(parent),
      container_(container),
      router_(std::move(router)),
      clock_([] { return QDateTime::currentDateTime(); }),
      zone_(QTimeZone::systemTimeZone()) {
    setObjectName(QStringLiteral("inboxScreen"));
    faces_ = new QStackedLayout(this);

    // Loading.
    loadingFace_ = new QWidget(this);
    loadingFace_->setObjectName(QStringLiteral("inboxLoading"));
    auto* loadingLayout = new QVBoxLayout(loadingFace_);
    auto* ring = new ProgressRing(28, 3, loadingFace_);
    loadingLayout->addWidget(ring, 0, Qt::AlignCenter);
    faces_->addWidget(loadingFace_);

    // Error.
    errorFace_ = new QWidget(this);
    errorFace_->setObjectName(QStringLiteral("inboxError"));
    auto* errorLayout = new QVBoxLayout(errorFace_);
    errorLayout->addStretch();
    auto* errorIcon = new QLabel(errorFace_);
    errorIcon->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(errorIcon);
    auto* errorTitle = new QLabel(errorFace_);
    errorTitle->setAlignment(Qt::AlignCenter);
    bindText(errorTitle, [](const AppLocalizations& l) { return l.inboxLoadFailed(); });
    errorLayout->addWidget(errorTitle);
    errorText_ = new QLabel(errorFace_);
    // Plain text keeps Qt from reading markup in an error message as rich text.
    errorText_->setTextFormat(Qt::PlainText);
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setWordWrap(true);
    errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    errorLayout->addWidget(errorText_);
    auto* retry = new QPushButton(errorFace_);
    retry->setObjectName(QStringLiteral("inboxRetry"));
    bindText(retry, [](const AppLocalizations& l) { return l.inboxRetry(); });
    kit::ui::drawFocusRing(retry);
    connect(retry, &QPushButton::clicked, this, [this] { kit::startDetached("inbox", controller().refresh()); });
    errorLayout->addWidget(retry, 0, Qt::AlignCenter);
    errorLayout->addStretch();
    faces_->addWidget(errorFace_);
    bindStyle(errorFace_, [errorIcon, errorTitle, this](const kit::theme::ThemeData& t) {
        errorIcon->setPixmap(kit::ui::IconFont::instance().pixmap(
            QStringLiteral("circle-alert"), 40, QColor::fromRgba(t.colors.error), errorIcon->devicePixelRatioF()));
        errorTitle->setFont(t.font(kit::theme::TextRole::TitleMedium));
        errorText_->setFont(t.font(kit::theme::TextRole::BodySmall));
    });

    // Data: a scrolling column whose header scrolls away with the list.
    bodyFace_ = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(bodyFace_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(bodyFace_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The area itself takes no keyboard focus, so Tab goes to the controls and the list inside it.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll_);
    content->setObjectName(QStringLiteral("inboxContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The app bar lies over the list (see SnappingInboxHeader); the content keeps room for it.
    auto* headerBar = new QWidget(scroll_->viewport());
    headerBar->setObjectName(QStringLiteral("inboxHeader"));
    auto* headerColumn = new QVBoxLayout(headerBar);
    headerColumn->setContentsMargins(0, 8, 0, 0);
    headerColumn->setSpacing(8);
    // First in the column, and empty: its height is set by SnappingInboxHeader::place().
    auto* headerSpace = new QWidget(content);
    column->addWidget(headerSpace);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 8, 0);
    auto* title = new QLabel(headerBar);
    title->setObjectName(QStringLiteral("inboxTitle"));
    bindText(title, [](const AppLocalizations& l) { return l.inboxTitle(); });
    header->addWidget(title, 1);
    markAll_ = new QToolButton(headerBar);
    markAll_->setObjectName(QStringLiteral("inboxMarkAll"));
    markAll_->setAutoRaise(true);
    markAll_->setIconSize(QSize(22, 22));
    kit::ui::drawFocusRing(markAll_);
    // The button shows only an icon, so its text goes to the tooltip and the accessible name.
    bindText(
        markAll_, [](const AppLocalizations& l) { return l.inboxMarkAllRead(); },
        [this](const QString& text) {
            markAll_->setToolTip(text);
            markAll_->setAccessibleName(text);
        });
    connect(markAll_, &QToolButton::clicked, this, [this] { kit::startDetached("inbox", markAllRead()); });
    header->addWidget(markAll_);
    more_ = new QToolButton(headerBar);
    more_->setObjectName(QStringLiteral("inboxMore"));
    more_->setAutoRaise(true);
    more_->setIconSize(QSize(22, 22));
    more_->setPopupMode(QToolButton::InstantPopup);
    kit::ui::drawFocusRing(more_);
    auto* menu = new QMenu(more_);
    auto* deleteAction = menu->addAction(QString());
    deleteAction->setData(QStringLiteral("delete_read"));
    deleteAction->setObjectName(QStringLiteral("inboxDeleteRead"));
    bindTexts(menu, [this, deleteAction](const AppLocalizations& l) {
        deleteAction->setText(l.inboxDeleteRead());
        more_->setToolTip(l.inboxMore());
        more_->setAccessibleName(l.inboxMore());
    });
    connect(deleteAction, &QAction::triggered, this, [this] { kit::startDetached("inbox", deleteRead()); });
    more_->setMenu(menu);
    header->addWidget(more_);
    headerColumn->addLayout(header);

    chipBar_ = new FilterChipBar(headerBar);
    connect(chipBar_, &FilterChipBar::filterChosen, this, [this](NotificationFilter f) {
        controller().setFilter(f);
        // shown_ is empty until the first data arrives. It is read after setFilter(), so the chips
        // use whichever state was stored last.
        if (shown_)
            updateChips(*shown_);
    });
    headerColumn->addWidget(chipBar_);
    new SnappingInboxHeader(scroll_, headerBar, headerSpace);

    // The list, as tall as its rows; the outer area scrolls.
    list_ = new QListView(content);
    list_->setObjectName(QStringLiteral("inboxList"));
    kit::ui::announceRows(list_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setMouseTracking(true);
    list_->setUniformItemSizes(false);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    model_ = new InboxListModel(list_);
    delegate_ = new NotificationCellDelegate(list_);
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    bindText(
        list_, [](const AppLocalizations& l) { return l.inboxTitle(); },
        [this](const QString& text) { list_->setAccessibleName(text); });
    // The index may belong to a caption or the tail; openRow() ignores those, so no check is
    // needed here.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    connect(list_, &QListView::activated, this, [this](const QModelIndex& index) { openRow(index.row()); });
    column->addWidget(list_);

    empty_ = new QWidget(content);
    empty_->setObjectName(QStringLiteral("inboxEmpty"));
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->addSpacing(80);
    emptyLayout->addWidget(iconLabel("bell-off", 56, empty_));
    auto* emptyText = new QLabel(empty_);
    emptyText->setAlignment(Qt::AlignCenter);
    bindText(emptyText, [](const AppLocalizations& l) { return l.inboxEmpty(); });
    emptyLayout->addWidget(emptyText);
    column->addWidget(empty_);
    // Takes the height left over, so a short list stays at the top rather than being spread over
    // the viewport.
    column->addStretch();
    scroll_->setWidget(content);

    // The wrapper takes the scroll area, so the body layout gets pull_ and not scroll_. present()
    // asks it whether a pull is running to decide if the loading face may appear.
    pull_ = new PullToRefresh(
        scroll_, [this]() -> QCoro::Task<void> { return controller().refresh(); }, bodyFace_);
    bodyLayout->addWidget(pull_);
    faces_->addWidget(bodyFace_);

    bindStyle(this, [this, title, ring](const kit::theme::ThemeData& t) {
        const QString surface = QColor::fromRgba(t.colors.surface).name();
        // The selectors name each widget by its object name, so the background does not spread to
        // other children; renaming one of those objects drops its colour.
        setStyleSheet(
            QStringLiteral("QWidget#inboxScreen, QWidget#inboxContent, QWidget#inboxHeader { background: %1; }"
                           "QListView#inboxList { background: %1; outline: none; }")
                .arg(surface));
        title->setFont(t.font(kit::theme::TextRole::TitleLarge));
        ring->setColor(QColor::fromRgba(t.colors.primary));
        markAll_->setIcon(kit::ui::IconFont::instance().icon(QStringLiteral("check-check"),
                                                             QColor::fromRgba(t.colors.onSurface), 22));
        more_->setIcon(kit::ui::IconFont::instance().icon(QStringLiteral("ellipsis-vertical"),
                                                          QColor::fromRgba(t.colors.onSurface), 22));
        delegate_->setTheme(t);
        // setTheme() only stores the theme, so the view has to be told to repaint.
        list_->viewport()->update();
    });

    // Texts that carry counts follow the language too.
    bindTexts(this, [this](const AppLocalizations&) {
        if (shown_)
            updateChips(*shown_);
        // Rows hold a kind and an item but no caption text, so they compare equal in both
        // languages. Emptying the model first makes them arrive as new rows.
        model_->setRows({});
        rebuildRows();
    });

    midnight_ = new QTimer(this);
    // Single shot, armed again after each firing, because the time to the next midnight is worked
    // out anew each time.
    midnight_->setSingleShot(true);
    connect(midnight_, &QTimer::timeout, this, [this] {
        rebuildRows();
        scheduleMidnight();
    });
    scheduleMidnight();

    notifications_ = container_.listen(
        notificationControllerProvider,
        [this](const kit::AsyncValue<NotificationListState>*, const kit::AsyncValue<NotificationListState>& value) {
            present(value);
        },
        true);
    // The approval chip depends on the signed-in user's rights, so an auth change presents the
    // chips again; the rows stay as they are.
    auth_ = container_.listen(
        authControllerProvider,
        [this](const kit::AsyncValue<AuthState>*, const kit::AsyncValue<AuthState>&) {
            if (shown_)
                updateChips(*shown_);
        },
        false);
}

InboxScreen::~InboxScreen() = default;

NotificationController& InboxScreen::controller() const { return container_.notifier(notificationControllerProvider); }

// Regroups the rows at once and restarts the timer, since the pending timeout was worked out with
// the old clock and zone.
void InboxScreen::setClock(Clock clock, QTimeZone zone) {
    clock_ = std::move(clock);
    zone_ = std::move(zone);
    rebuildRows();
    scheduleMidnight();
}

// Arms the timer for 50 ms past the next local midnight, so the rebuild falls on the new day: at
// 23:59:58 that is 2000 + 50 = 2050 ms. The wait is at least one second and at most 24 hours,
// which also fits an int. On a 25-hour day the cap can fire early; the rebuild then changes no
// group and the timer is armed again.
void InboxScreen::scheduleMidnight() {
    const QDateTime now = clock_().toTimeZone(zone_);
    const QDateTime next(now.date().addDays(1), QTime(0, 0), zone_);
    const qint64 ms = std::max<qint64>(1000, now.msecsTo(next) + 50);
    midnight_->start(static_cast<int>(std::min<qint64>(ms, 24LL * 3600 * 1000)));
}

// The order of the checks decides: loading comes first, then an error, even if an older value is
// still held, then data. During a pull the loading face is held back, so the list stays in place
// under the pull indicator.
void InboxScreen::present(const kit::AsyncValue<NotificationListState>& value) {
    if (value.isLoading() && !pull_->isRefreshing()) {
        faces_->setCurrentWidget(loadingFace_);
        return;
    }
    if (value.hasError()) {
        errorText_->setText(errorMessage(currentLocalizations(), value.error()));
        faces_->setCurrentWidget(errorFace_);
        return;
    }
    if (const auto* state = value.valueOrNull())
        showBody(*state);
    else if (!pull_->isRefreshing())
        faces_->setCurrentWidget(loadingFace_);
}

void InboxScreen::showBody(const NotificationListState& state) {
    // Stored first, because rebuildRows() reads shown_ and not the argument.
    shown_ = state;
    markAll_->setVisible(state.unreadCount > 0);
    updateChips(state);
    rebuildRows();
    faces_->setCurrentWidget(bodyFace_);
}

QList<NotificationFilter> InboxScreen::shownFilters() const {
    QList<NotificationFilter> filters{NotificationFilter::all};
    // Kept in a local because state points into it.
    const auto auth = container_.read(authControllerProvider);
    const AuthState* state = auth.valueOrNull();
    // Without a loaded user there is no approval chip. An owner or a holder of user_manage gets
    // all, approval, data; anyone else gets all, data.
    if (state && state->user &&
        (state->user->permissions.contains(QStringLiteral("user_manage")) || state->user->isOwner))
        filters.append(NotificationFilter::approval);
    filters.append(NotificationFilter::data);
    return filters;
}

void InboxScreen::updateChips(const NotificationListState& state) {
    const QList<NotificationFilter> shown = shownFilters();
    chipBar_->present(shown, state);
    // Happens when approval was selected and the right to it is lost. The fallback is in each list
    // shownFilters() returns, so the state it leads to passes this test and does not set the
    // filter again.
    if (!shown.contains(state.filter)) {
        // After this frame: the chips follow the member's rights, the held filter follows the chips.
        QTimer::singleShot(0, this, [this, token = guard_.token()] {
            if (!token)
                return;
            controller().setFilter(NotificationFilter::all);
        });
    }
}

// Regroups the stored state with the current time and shows either the list or the empty notice,
// never both. Before the first data there is nothing to group, so calls from the language callback
// or setClock() do nothing. The height is fitted last, once the model holds the new rows.
void InboxScreen::rebuildRows() {
    if (!shown_)
        return;
    const QList<NotificationItemDto> items = shown_->filteredItems();
    model_->setRows(groupInboxRows(items, clock_(), zone_));
    list_->setVisible(!items.isEmpty());
    empty_->setVisible(items.isEmpty());
    fitList();
}

// Adds up the delegate's height for each row at the list's present width; rows of 30, 80 and 80
// give 190. The list has no scroll bars, so a total that is too small would cut off the last rows.
// No rows give height 0.
void InboxScreen::fitList() {
    int height = 0;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, list_->width(), 0);
    for (int i = 0; i < model_->rowCount(); ++i)
        height += delegate_->sizeHint(option, model_->index(i)).height();
    list_->setFixedHeight(height);
}

void InboxScreen::openRow(int row) {
    if (row < 0 || row >= model_->rowCount())
        return;
    const InboxRow& entry = model_->row(row);
    if (entry.kind != InboxRow::Kind::item)
        return;
    // A copy, because entry refers into the model, and marking the item read can lead to new rows
    // that replace it.
    const NotificationItemDto item = entry.item;
    // Marked read whatever happens next; a failure here is not the member's concern.
    kit::startDetached("inbox", controller().markAsRead(item.id));

    if (item.type.startsWith(QStringLiteral("meeting-note:"))) {
        // A payload that yields no id opens the list of notes instead: id 7 gives
        // /m/meeting-notes/7, none gives /m/meeting-notes.
        const auto id = meetingNoteIdFromPayload(item.payload);
        const QString path = id ? QStringLiteral("/m/meeting-notes/") + *id : QStringLiteral("/m/meeting-notes");
        openWebAppPath(router_, path);
        return;
    }
    if (item.type.startsWith(QStringLiteral("approval:"))) {
        const auto auth = container_.read(authControllerProvider);
        const AuthState* state = auth.valueOrNull();
        // This test also takes the account, which shownFilters() does not look at, so having the
        // approval chip and being let through here are separate decisions. No user, or a refusal,
        // ends in the no-access message.
        if (state && state->user &&
            UserLeadership::canManageUsersIn(*state->user, state->account ? &*state->account : nullptr)) {
            navigate(QStringLiteral("/me/settings/employee"));
            return;
        }
        snack(currentLocalizations().inboxNoAccess());
        return;
    }
    // Reached by types with neither prefix.
    snack(currentLocalizations().inboxNoScreen());
}

QCoro::Task<void> InboxScreen::markAllRead() {
    // Taken before the first suspension. The screen can be destroyed while the request runs, so
    // after the await its members may be used only if the token still holds.
    const kit::LifeToken token = guard_.token();
    try {
        auto run = controller().markAllAsRead();
        co_await std::move(run);
    } catch (...) {
        if (token)
            snack(errorMessage(currentLocalizations(), std::current_exception()));
    }
}

QCoro::Task<void> InboxScreen::deleteRead() {
    // The same rule as in markAllRead(): a failure is reported only while the screen still exists.
    const kit::LifeToken token = guard_.token();
    try {
        auto run = controller().deleteRead();
        co_await std::move(run);
    } catch (...) {
        if (token)
            snack(errorMessage(currentLocalizations(), std::current_exception()));
    }
}

void InboxScreen::navigate(const QString& location) {
    // Both the slot and the router in it may be empty; the tap then leads nowhere instead of
    // dereferencing null.
    if (router_ && *router_)
        kit::startDetached("inbox", (*router_)->push(location));
}

void InboxScreen::snack(const QString& text) {
    // The QPointer turns null if the screen is destroyed, so no dangling pointer is passed on.
    kit::ui::showSnackBar(QPointer<QWidget>(this), kit::ui::SnackBarOptions{text});
}

} // namespace vl
