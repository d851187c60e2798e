/*
 * Lists the colleagues that may be chosen, and creates a channel with the chosen ones or invites
 * them to an existing one. rebuild() makes the rows from the directory, the signed-in user and the
 * hidden ids, and decides which face shows: loading, error, empty or list. selection_ is the
 * record of who is chosen: takeViewSelection() carries the view's changes into it, showSelection()
 * carries it back to the view, and syncing_ keeps the second from setting off the first. confirm()
 * is a coroutine that sends a copy of the chosen ids and asks its life token before it touches the
 * screen again after a request.
 */
#include "app/screens/dm/member_picker_screen.h"

#include "app/api/create_in_doubt.h"
#include "app/api/messenger_api.h"
#include "app/api/write_outcome.h"
#include "app/api/write_shapes.h"
#include "app/chat/chat_errors.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/screens/dm/chat_list_screen.h"
#include "app/images/user_avatar.h"
#include "app/screens/dm/dm_widgets.h"
#include "app/auth/auth_controller.h"
#include "app/theme/bind_style.h"
#include "app/util/layout.h"
#include "app/widgets/progress_ring.h"
#include "app/writes/create_doubts.h"
#include "kit/async/detached.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStackedLayout>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace vl {

namespace {

// The ids of the channels listed now.
QCoro::Task<QSet<QString>> channelIdsNow(std::shared_ptr<MessengerApi> api) {
    // `api` is a shared pointer taken by value, so the coroutine's frame keeps the client alive
    // while the listing is pending.
    auto listing = api->listChannels();
    const QList<ChannelDto> channels = co_await std::move(listing);
    QSet<QString> ids;
    for (const ChannelDto& channel : channels)
        ids.insert(channel.id);
    co_return ids;
}

// Whether the member made this group: the service makes a group's creator its operator. Another member's
// group of the same people is never the member's create.
bool madeByMe(const ChannelDto& channel, const QString& me) {
    if (channel.amOperator())
        return true;
    // Used when the channel itself does not say that the member is its operator: the member's own
    // entry is looked up instead. An empty `me` matches no entry.
    return std::any_of(channel.members.cbegin(), channel.members.cend(), [&me](const ChannelMemberDto& member) {
        return !me.isEmpty() && member.userId == me && member.isOperator();
    });
}

// A channel listed now and not before whose members are the chosen ones and the member: with one colleague the
// direct channel of the two (the service answers the pair's one channel, whoever opened it), with more a group
// the member made.
QCoro::Task<std::optional<ChannelDto>> findCreatedChannel(std::shared_ptr<MessengerApi> api, QList<std::int64_t> ids,
                                                          QString me, QSet<QString> before) {
    // Channel members carry their ids as text, so the chosen numbers are turned into text to
    // compare. The set also drops repeats: 7, 7 and 9 become "7" and "9".
    QSet<QString> wanted;
    for (const std::int64_t id : ids)
        wanted.insert(QString::number(id));
    auto listing = api->listChannels();
    const QList<ChannelDto> channels = co_await std::move(listing);
    // Counted on the set and not on `ids`, so a repeated id does not turn one colleague into a
    // group.
    const bool group = wanted.size() > 1;
    for (const ChannelDto& channel : channels) {
        if (before.contains(channel.id) || channel.isGroup() != group)
            continue;
        if (group && !madeByMe(channel, me))
            continue;
        // The whole sets must be equal, in whatever order the members come. With 7 and 9 chosen by
        // member 3, a channel of 3, 7 and 9 matches, while one of 3, 7, 9 and 12 does not.
        QSet<QString> others;
        for (const auto& member : channel.members)
            if (member.userId != me)
                others.insert(member.userId);
        if (others == wanted)
            co_return channel;
    }
    co_return std::nullopt;
}

} // namespace

QList<UserListItemDto> memberPickerCandidates(const UserDirectory& directory, std::optional<std::int64_t> myId,
                                              const QSet<std::int64_t>& hidden) {
    QList<UserListItemDto> out;
    for (auto it = directory.cbegin(); it != directory.cend(); ++it) {
        const UserListItemDto& entry = it.value();
        // Without `myId` nobody counts as the member, so the member's own entry can be among the
        // results until the id is known.
        if ((myId && entry.id == *myId) || hidden.contains(entry.id) || entry.isDeleted)
            continue;
        out.append(entry);
    }
    // Plain code-unit order, no locale rules; the id keeps equal names in a stable order.
    std::sort(out.begin(), out.end(), [](const UserListItemDto& a, const UserListItemDto& b) {
        // Capitals sort before small letters this way: "Zoe" comes before "adam", as Z is 90 and a
        // is 97.
        const int c = QString::compare(a.name, b.name, Qt::CaseSensitive);
        return c != 0 ? c < 0 : a.id < b.id;
    });
    return out;
}

namespace {
// A 40 pixel avatar centred in a 56 pixel row leaves 8 pixels above and below it.
constexpr int kPickRowHeight = 56;
constexpr int kPickAvatar = 40;
} // namespace

PickCellDelegate::PickCellDelegate(MemberPickModel* model, AvatarImages* images, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), images_(images) {}

QSize PickCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kPickRowHeight};
}

void PickCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Checked before save(), so this early return leaves no painter state behind; a return added
    // further down would have to call restore() first.
    if (index.row() < 0 || index.row() >= model_->count())
        return;
    const PickCell& cell = model_->item(index.row());
    const auto& c = theme_.colors;
    const QRect r = option.rect;
    // This one flag drives the fill, the check mark and the text colour, so they agree. The hover
    // fill is for rows not picked, as it would otherwise hide the picked colour.
    const bool picked = option.state & QStyle::State_Selected;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor background = QColor::fromRgba(picked ? c.secondaryContainer : c.surface);
    if (!picked && (option.state & QStyle::State_MouseOver))
        background = QColor::fromRgba(c.surfaceContainerLow);
    painter->fillRect(r, background);

    const QRect avatar(r.left() + 16, r.top() + (r.height() - kPickAvatar) / 2, kPickAvatar, kPickAvatar);
    // Without an image source the avatar is painted with an empty QImage. An image that arrives
    // later shows through the viewport update connected in the screen's constructor.
    paintUserAvatar(*painter, QRectF(avatar), cell.name, images_ ? images_->imageFor(cell.profileImage) : QImage());

    // The check box on the right, drawn by the style so it looks like the kit's own.
    QStyleOptionButton box;
    box.initFrom(option.widget);
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    const QSize boxSize(style->pixelMetric(QStyle::PM_IndicatorWidth, &box, option.widget),
                        style->pixelMetric(QStyle::PM_IndicatorHeight, &box, option.widget));
    box.rect = QRect(QPoint(r.right() - 16 - boxSize.width(), r.top() + (r.height() - boxSize.height()) / 2), boxSize);
    box.state = QStyle::State_Enabled | (picked ? QStyle::State_On : QStyle::State_Off);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);

    // QRect::right() is the last pixel inside. In a row that starts at 0 the avatar covers 16 to
    // 55, so the name starts at 68 and 12 pixels stay free between them.
    const int left = avatar.right() + 13;
    // The name ends 12 pixels before the check box; in a very narrow row the difference would be
    // negative and is held at 0.
    const int width = std::max(0, box.rect.left() - 12 - left);
    const QFont font = theme_.font(kit::theme::TextRole::BodyLarge);
    const QFontMetrics metrics(font);
    painter->setFont(font);
    // A picked row's fill has its own ink; the surface ink does not read on it in the dark theme.
    painter->setPen(QColor::fromRgba(picked ? c.onSecondaryContainer : c.onSurface));
    painter->drawText(QRect(left, r.top(), width, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(cell.name, Qt::ElideRight, width));
    if (option.state & QStyle::State_HasFocus)
        kit::ui::paintItemFocusRing(*painter, r, QColor::fromRgba(picked ? c.onSecondaryContainer : c.primary));
    painter->restore();
}

MemberPickerScreen::MemberPickerScreen(kit::ProviderContainer& container, RouterSlot router, MemberPickerMode mode,
                                       std::optional<QString> channelId, QSet<std::int64_t> hiddenIds, QWidget* parent)
    : QWidget(parent),
      container_(container),
      router_(std::move(router)),
      mode_(mode),
      channelId_(std::move(channelId)),
      hidden_(std::move(hiddenIds)) {
    setObjectName(QStringLiteral("dmMemberPicker"));
    // A QWidget subclass does not paint its style sheet background without this attribute, and the
    // sheet set below gives it one.
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    DmAppBar bar = makeDmAppBar(this, true);
    // A picker opened directly by its location has no page below it to pop to, so it goes to the
    // channel list's location then.
    connect(bar.back, &QToolButton::clicked, this, [this] { dmPopOr(router_, QStringLiteral("/dm")); });
    bindText(bar.title, [mode](const AppLocalizations& l) {
        return mode == MemberPickerMode::create ? l.dmNewChat() : l.dmInviteMembers();
    });
    spinner_ = new ProgressRing(20, 2, bar.bar);
    spinner_->setObjectName(QStringLiteral("dmPickerSpinner"));
    spinner_->hide();
    bar.addAction(spinner_);
    confirm_ = new QPushButton(bar.bar);
    confirm_->setObjectName(QStringLiteral("dmPickerConfirm"));
    confirm_->setFlat(true);
    confirm_->setCursor(Qt::PointingHandCursor);
    kit::ui::drawFocusRing(confirm_);
    bindText(confirm_, [mode](const AppLocalizations& l) {
        return mode == MemberPickerMode::create ? l.dmCreate() : l.dmInvite();
    });
    connect(confirm_, &QPushButton::clicked, this, [this] { kit::startDetached("member_picker", confirm()); });
    bar.addAction(confirm_);
    column->addWidget(bar.bar);

    auto* body = new QWidget(this);
    faces_ = new QStackedLayout(body);
    loading_ = new QWidget(body);
    loading_->setObjectName(QStringLiteral("dmPickerLoading"));
    auto* loadingLayout = new QVBoxLayout(loading_);
    auto* ring = new ProgressRing(28, 3, loading_);
    loadingLayout->addWidget(ring, 0, Qt::AlignCenter);
    faces_->addWidget(loading_);

    error_ = new QWidget(body);
    error_->setObjectName(QStringLiteral("dmPickerError"));
    auto* errorLayout = new QVBoxLayout(error_);
    errorLayout->addStretch(1);
    auto* errorText = new QLabel(error_);
    errorText->setAlignment(Qt::AlignCenter);
    bindText(errorText, [](const AppLocalizations& l) { return l.dmMemberListFailed(); });
    errorLayout->addWidget(errorText);
    auto* retry = new QPushButton(error_);
    retry->setObjectName(QStringLiteral("dmPickerRetry"));
    kit::ui::drawFocusRing(retry);
    bindText(retry, [](const AppLocalizations& l) { return l.dmRetry(); });
    // Retry just asks the provider to load again; the faces change when the directory listener
    // below calls rebuild().
    connect(retry, &QPushButton::clicked, this, [this] { container_.notifier(userDirectoryProvider).reload(); });
    errorLayout->addWidget(retry, 0, Qt::AlignCenter);
    errorLayout->addStretch(1);
    faces_->addWidget(error_);

    empty_ = new QLabel(body);
    empty_->setObjectName(QStringLiteral("dmPickerEmpty"));
    static_cast<QLabel*>(empty_)->setAlignment(Qt::AlignCenter);
    bindText(static_cast<QLabel*>(empty_), [](const AppLocalizations& l) { return l.dmNoOtherMembers(); });
    faces_->addWidget(empty_);

    // Held by the screen's unique_ptr and not by a parent object. The delegate borrows the
    // pointer, so replacing images_ would need a new delegate as well.
    images_ = std::make_unique<AvatarImages>(container_, kPickAvatar);
    list_ = new QListView(body);
    list_->setObjectName(QStringLiteral("dmPickerList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    // A click or Space toggles a row; the selection is the chosen colleagues.
    list_->setSelectionMode(QAbstractItemView::MultiSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(images_.get(), &AvatarImages::arrived, list_->viewport(), qOverload<>(&QWidget::update));
    // The id is the row's key, which lets showSelection() find rows by id. The delegate paints
    // from the cell itself; the two roles answered here give the name to the view and to
    // accessibility tools.
    model_ = new MemberPickModel([](const PickCell& cell) { return cell.id; },
                                 [](const PickCell& cell, int role) -> QVariant {
                                     if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
                                         return cell.name;
                                     return {};
                                 },
                                 {}, list_);
    delegate_ = new PickCellDelegate(model_, images_.get(), list_);
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    bindText(
        list_,
        [mode](const AppLocalizations& l) {
            return mode == MemberPickerMode::create ? l.dmNewChat() : l.dmInviteMembers();
        },
        [this](const QString& text) { list_->setAccessibleName(text); });
    // setModel() gives the view a new selection model, so this connection has to come after it and
    // would have to be made again after another setModel().
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MemberPickerScreen::takeViewSelection);
    // Enter toggles the current row as Space does.
    list_->installEventFilter(this);
    faces_->addWidget(list_);
    column->addWidget(body, 1);

    bindStyle(this, [this, ring](const kit::theme::ThemeData& t) {
        const QString surface = QColor::fromRgba(t.colors.surface).name();
        setStyleSheet(QStringLiteral("QWidget#dmMemberPicker, QListView#dmPickerList { background: %1; border: none;"
                                     " outline: none; }"
                                     "QPushButton[flat=\"true\"] { border: none; text-align: left; }")
                          .arg(surface));
        // The delegate paints from its own copy of the theme and setTheme() does not repaint,
        // hence the viewport update that follows.
        delegate_->setTheme(t);
        list_->viewport()->update();
        ring->setColor(QColor::fromRgba(t.colors.primary));
        spinner_->setColor(QColor::fromRgba(t.colors.primary));
    });

    // The values handed to the listener are ignored because rebuild() reads both providers itself,
    // so one handler serves both.
    const auto again = [this](const auto*, const auto&) { rebuild(); };
    directory_ = container_.listen(userDirectoryProvider, again, false);
    auth_ = container_.listen(authControllerProvider, again, false);
    // Comes after the widgets, the model and the delegate are made, since rebuild() uses the
    // faces, the list and the model.
    rebuild();
    updateConfirm();
}

// Defaulted here and not in the header, where AvatarImages is just declared: the unique_ptr needs
// the full type to delete it.
MemberPickerScreen::~MemberPickerScreen() = default;

QList<std::int64_t> MemberPickerScreen::candidateIds() const {
    QList<std::int64_t> ids;
    for (const PickCell& cell : model_->items())
        ids.append(cell.id);
    return ids;
}

bool MemberPickerScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        const QModelIndex current = list_->currentIndex();
        // Returning true keeps the key from the list, which would otherwise treat Enter as
        // activating the row. Without a current row the key takes its usual way.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && current.isValid()) {
            toggle(model_->item(current.row()).id);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MemberPickerScreen::rebuild() {
    const auto directory = container_.read(userDirectoryProvider);
    const UserDirectory* map = directory.valueOrNull();
    // The error is looked at just when there is no directory value. The rows of an earlier rebuild
    // stay in the model behind the other face.
    if (!map) {
        faces_->setCurrentWidget(directory.hasError() ? error_ : loading_);
        return;
    }
    // Stays empty while no user is known; the listener on the auth provider rebuilds the rows when
    // that changes, and the member's own row then drops out.
    std::optional<std::int64_t> me;
    const auto auth = container_.read(authControllerProvider);
    if (const AuthState* state = auth.valueOrNull(); state && state->user)
        me = state->user->id;
    const QList<UserListItemDto> candidates = memberPickerCandidates(*map, me, hidden_);
    std::vector<PickCell> cells;
    cells.reserve(std::size_t(candidates.size()));
    for (const auto& entry : candidates)
        cells.push_back(PickCell{entry.id, entry.name, entry.profileImage});
    {
        // Rows that leave take their selection along; the chosen ids stay chosen.
        const QScopedValueRollback<bool> syncing(syncing_, true);
        model_->setItems(std::move(cells));
    }
    // Marks the chosen ids again in the new rows. If 7 is chosen and its row leaves, 7 stays in
    // selection_ and is still sent by confirm(); if the row returns, it is marked again.
    showSelection();
    faces_->setCurrentWidget(candidates.isEmpty() ? empty_ : list_);
}

void MemberPickerScreen::showSelection() {
    // select() makes the view report a change, which takeViewSelection() would otherwise take for
    // a choice by the user. The rollback puts the former value back on leaving.
    const QScopedValueRollback<bool> syncing(syncing_, true);
    QItemSelection rows;
    for (std::int64_t id : selection_) {
        // A chosen id without a row gives a negative number and is passed over, but stays chosen.
        const int row = model_->rowOf(id);
        if (row >= 0)
            rows.select(model_->index(row), model_->index(row));
    }
    // The rows are gathered first and replace the old selection in one call, so marks that are no
    // longer in selection_ go away too.
    list_->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
}

void MemberPickerScreen::takeViewSelection(const QItemSelection& selected, const QItemSelection& deselected) {
    if (syncing_)
        return;
    // The view reports just what changed, so selection_ is edited and not rebuilt; this is how
    // chosen ids without a row survive. New ids go to the end: picking 9, then 4, gives 9, 4, and
    // dropping 9 and picking it again gives 4, 9.
    for (const QModelIndex& index : deselected.indexes())
        selection_.removeAll(model_->item(index.row()).id);
    for (const QModelIndex& index : selected.indexes()) {
        const std::int64_t id = model_->item(index.row()).id;
        if (!selection_.contains(id))
            selection_.append(id);
    }
    updateConfirm();
}

// Works the other way round from a click: selection_ changes first and the view follows.
void MemberPickerScreen::toggle(std::int64_t id) {
    if (selection_.contains(id))
        selection_.removeAll(id);
    else
        selection_.append(id);
    showSelection();
    // Needed here because syncing_ makes takeViewSelection() return before it reaches its own
    // call.
    updateConfirm();
}

void MemberPickerScreen::updateConfirm() {
    // The button and the spinner take turns in the bar, so a running request leaves no button to
    // press.
    confirm_->setVisible(!submitting_);
    spinner_->setVisible(submitting_);
    confirm_->setEnabled(!selection_.isEmpty());
}

QCoro::Task<void> MemberPickerScreen::confirm() {
    // toggle() and confirm() can also be called from outside, so the empty choice and the second
    // call are turned away here and not just by the button's state.
    if (selection_.isEmpty() || submitting_)
        co_return;
    // Taken before the first await. Once it reads false the screen is gone and no member may be
    // used.
    const kit::LifeToken token = guard_.token();
    submitting_ = true;
    updateConfirm();
    auto api = container_.read(messengerApiProvider);
    // A copy, because rows can still be toggled while the request runs; the create key, the
    // request and the later search must speak of the same members.
    const QList<std::int64_t> ids = selection_;
    try {
        // Thrown inside the try so that a missing client ends in the same message and reset as a
        // failed request.
        if (!api)
            throw std::runtime_error("not signed in to the messenger");
        if (mode_ == MemberPickerMode::create) {
            const QString me = container_.read(currentChatUserIdProvider).value_or(QString());
            // The same members after a lost answer, also from a picker opened again: a channel made since opens
            // rather than a second one.
            CreatesInDoubt<QSet<QString>, ChannelDto> creates(createDoubts(container_));
            // listBefore collects the ids of the channels listed, and find gets such a set and
            // looks for a channel outside it. If the set holds a and b and the listing now holds
            // a, b and c, just c is compared with the chosen members. The closures copy what they
            // need and do not capture the screen, so they can run after it has closed.
            CreatesInDoubt<QSet<QString>, ChannelDto>::Ways ways;
            ways.area = QStringLiteral("member_picker");
            ways.listBefore = [api] { return channelIdsNow(api); };
            ways.find = [api, ids, me](QSet<QString> before) { return findCreatedChannel(api, ids, me, before); };
            std::function<QCoro::Task<ChannelDto>(QSet<QString>)> make = [api, ids](QSet<QString>) {
                return api->createChannel(ids);
            };
            auto creating = creates.create(groupChannelCreateKey(ids), std::move(ways), std::move(make));
            CreateResult<ChannelDto> created = co_await std::move(creating);
            if (!token)
                co_return;
            // Turns an outcome that is not saved into an exception for the catch below, so it has
            // to stand before created.item is read.
            rethrowUnlessSaved(created.outcome, created.failure);
            const ChannelDto channel = *created.item;
            kit::router::Router* r = dmRouter(router_);
            if (r && isWideLayout(this)) {
                r->go(chatSplitLocation(channel.id));
            } else if (r) {
                // The new room takes the picker's place, so going back returns to the list.
                QPointer<kit::router::Router> router(r);
                // Popping can take this screen away, so what follows uses the local router pointer
                // and the channel's id, not members.
                r->pop();
                // The lambda captures nothing and gets its values as parameters, which are copied
                // into the coroutine's frame; captures would die with the temporary lambda while
                // the coroutine is suspended. confirm() does not wait for the push.
                kit::startDetached("member_picker",
                                   [](QPointer<kit::router::Router> r, QString location) -> QCoro::Task<void> {
                                       if (r)
                                           co_await r->push(location);
                                   }(router, QStringLiteral("/dm/") + channel.id));
            }
            // submitting_ stays set after success, so the picker cannot send a second time while
            // it is being left.
            co_return;
        }
        const QString channelId = channelId_.value_or(QString());
        auto task = api->inviteMembers(channelId, ids);
        co_await std::move(task);
        if (!token)
            co_return;
        // The true is the result handed back with the pop, by which the page below can tell an
        // invitation from a plain way back.
        if (kit::router::Router* r = dmRouter(router_))
            r->pop(std::any(true));
        co_return;
    } catch (...) {
        // Checked first, as the message below needs mode_ and the widget itself.
        if (!token)
            co_return;
        const std::exception_ptr error = std::current_exception();
        const AppLocalizations& l = currentLocalizations();
        QString text;
        // A failed create is worded by what writeOutcomeOf makes of the error, as the channel may
        // exist although the answer was lost. An invitation singles out the frozen channel's code
        // and uses one general text for the rest.
        if (mode_ == MemberPickerMode::create)
            text = writeFailureText(l, writeOutcomeOf(error), error, l.dmCreateFailed());
        else
            text = chatErrorCode(error) == QStringLiteral("CHANNEL_FROZEN_INVITE") ? l.dmInviteFrozen()
                                                                                   : l.dmInviteFailed();
        dmSnack(this, text);
        qWarning().noquote() << "[member_picker] confirm failed";
    }
    if (!token)
        co_return;
    // Reached just after a failure, since both successful ways return above. The choice is kept,
    // so the button comes back ready for another try.
    submitting_ = false;
    updateConfirm();
}

} // namespace vl
