/*
 * Shows the channel list, one conversation and its members side by side in a wide window, and one
 * pane at a time in a narrow one. chooseSplitPanes() turns the widths, the selection and the
 * member's choice into a SplitPanes value, and ChatSplitLayout::arrange() applies it, making each
 * widget on first need and keeping it afterwards. Every change of size, selection or choice goes
 * through arrange(), so panes_ describes what the row holds; a members panel opened over the room
 * is tracked apart in panelOver_. ChatMembersPanel follows the channel and user providers and
 * redraws the rows whose facts changed. ChatRoomWideRedirect wraps a room on its own page and
 * sends the router to the split location once the layout is wide.
 */
#include "app/screens/dm/chat_split_layout.h"

#include "app/chat/chat_channels.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/screens/dm/chat_list_screen.h"
#include "app/screens/dm/chat_room_screen.h"
#include "app/images/user_avatar.h"
#include "app/screens/dm/dm_widgets.h"
#include "app/theme/bind_style.h"
#include "app/util/layout.h"
#include "kit/async/detached.h"
#include "kit/router/location.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/accessible_role.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

// What is left for the room once the fixed panes and their 1 px dividers are taken off. For
// illustration, with a list of 300 and a panel of 280, a pane of 1200 leaves 1200 - 301 - 281 =
// 618. The result is not clamped, so a very small pane can give a negative width.
int splitRoomWidth(int paneWidth, const SplitPanes& panes) {
    if (!panes.wide)
        return paneWidth;
    int room = paneWidth - kChannelListWidth - 1; // the list and its divider
    if (panes.side != SplitPanes::Side::none)
        room -= 1 + (panes.side == SplitPanes::Side::panel ? kMembersPanelWidth : kMembersRailWidth);
    return room;
}

// Depends on its arguments alone, so arrange() can call it at any time and compare the result with
// the last one. The two widths do different jobs: the window's picks the wide layout and the
// default for the panel, the pane's tells whether the panel fits.
SplitPanes chooseSplitPanes(int windowWidth, int paneWidth, bool channelSelected, MembersPanelChoice choice) {
    SplitPanes panes;
    panes.wide = windowWidth >= kWideBreakpoint;
    if (!panes.wide) {
        panes.list = !channelSelected;
        panes.centre = channelSelected ? SplitPanes::Centre::room : SplitPanes::Centre::list;
        return panes;
    }
    panes.list = true;
    panes.centre = channelSelected ? SplitPanes::Centre::room : SplitPanes::Centre::emptyRoom;
    if (!channelSelected)
        return panes;
    // Until the member chooses, the window's width decides; after that the choice wins at every
    // wide width.
    const bool shown = choice == MembersPanelChoice::unset ? windowWidth >= kMembersPanelBreakpoint
                                                           : choice == MembersPanelChoice::shown;
    panes.side = shown ? SplitPanes::Side::panel : SplitPanes::Side::rail;
    // The choice stays as made; only the room's width decides whether the panel has room beside it now.
    if (shown && splitRoomWidth(paneWidth, panes) < kMinRoomWidth) {
        // The width was tested with the panel still set as the side, and only now does the rail
        // take its place. panelYields records that the panel was wanted, which makes openMembers()
        // lay it over the room.
        panes.side = SplitPanes::Side::rail;
        panes.panelYields = true;
    }
    return panes;
}

namespace {

// One axis is fixed at 1 px and the other is left to the layout, or to setGeometry() for the edge
// of the panel over the room.
QWidget* makeDivider(QWidget* parent, bool vertical) {
    auto* line = new QWidget(parent);
    line->setAttribute(Qt::WA_StyledBackground);
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    bindStyle(line, [line](const kit::theme::ThemeData& t) {
        line->setStyleSheet(QStringLiteral("background: %1;").arg(QColor::fromRgba(t.colors.outlineVariant).name()));
    });
    return line;
}

QWidget* makeEmptyRoomPane(QWidget* parent) {
    auto* pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("dmEmptyRoom"));
    pane->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(pane);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(dmIconLabel(
        QStringLiteral("messages-square"), 56, [](const kit::theme::ThemeData& t) { return t.colors.onSurfaceVariant; },
        pane));
    auto* text = new QLabel(pane);
    text->setAlignment(Qt::AlignCenter);
    bindText(text, [](const AppLocalizations& l) { return l.dmPickConversation(); });
    column->addWidget(text);
    column->addStretch(1);
    bindStyle(pane, [pane, text](const kit::theme::ThemeData& t) {
        // The selector names this one widget, so the background is not inherited as a rule by the
        // labels inside.
        pane->setStyleSheet(QStringLiteral("QWidget#dmEmptyRoom { background: %1; }")
                                .arg(QColor::fromRgba(t.colors.surfaceContainerLowest).name()));
        QFont font = t.font(kit::theme::TextRole::BodyLarge);
        font.setPixelSize(15);
        text->setFont(font);
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(t.colors.onSurfaceVariant));
        text->setPalette(palette);
    });
    return pane;
}

QWidget* makeMembersRail(QWidget* parent, std::function<void()> onOpen) {
    auto* rail = new QWidget(parent);
    rail->setObjectName(QStringLiteral("dmMembersRail"));
    rail->setAttribute(Qt::WA_StyledBackground);
    rail->setFixedWidth(kMembersRailWidth);
    auto* column = new QVBoxLayout(rail);
    column->setContentsMargins(0, 0, 0, 0);
    auto* slot = new QWidget(rail);
    slot->setFixedHeight(56);
    auto* slotLayout = new QHBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    // showButton() looks the opener up by the name "dmShowMembers", so the two strings must stay
    // the same.
    auto* open = dmIconButton(
        QStringLiteral("users"), QStringLiteral("dmShowMembers"),
        [](const AppLocalizations& l) { return l.dmShowMembers(); }, slot);
    // The rail is the context object, so the connection and the callback it holds go when the rail
    // is destroyed.
    QObject::connect(open, &QToolButton::clicked, rail, std::move(onOpen));
    slotLayout->addWidget(open, 0, Qt::AlignCenter);
    column->addWidget(slot);
    column->addStretch(1);
    bindStyle(rail, [rail](const kit::theme::ThemeData& t) {
        rail->setStyleSheet(
            QStringLiteral("QWidget#dmMembersRail { background: %1; }").arg(QColor::fromRgba(t.colors.surface).name()));
    });
    return rail;
}

} // namespace

// --- Members panel

ChatMembersPanel::ChatMembersPanel(kit::ProviderContainer& container, RouterSlot router, QString channelId,
                                   std::function<void()> onHide, QWidget* parent)
    : QWidget(parent), container_(container), router_(std::move(router)), channelId_(std::move(channelId)) {
    setObjectName(QStringLiteral("dmMembersPanel"));
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    DmAppBar bar = makeDmAppBar(this, false);
    title_ = bar.title;
    title_->setObjectName(QStringLiteral("dmMembersTitle"));
    auto* hide = dmIconButton(
        QStringLiteral("chevrons-right"), QStringLiteral("dmHideMembers"),
        [](const AppLocalizations& l) { return l.dmHideMembers(); }, bar.bar);
    // In the split layout this ends in hideMembers(), which hides the panel without deleting it,
    // so the button outlives its own click handler.
    connect(hide, &QToolButton::clicked, this, [onHide = std::move(onHide)] {
        if (onHide)
            onHide();
    });
    bar.addAction(hide);
    column->addWidget(bar.bar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("dmMembersList"));
    // A list of named members, not a filler holding fillers.
    kit::ui::announceAs(scroll, QAccessible::List);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(scroll);
    inner->setObjectName(QStringLiteral("dmMembersRows"));
    rows_ = new QVBoxLayout(inner);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    // The stretch keeps the rows at the top and stays the last item: refreshRows() inserts before
    // it and rowCount() leaves it out.
    rows_->addStretch(1);
    scroll->setWidget(inner);
    // The list takes focus to scroll: the kit's ring shows it has the keyboard.
    new kit::ui::RingOverlay(scroll);
    column->addWidget(scroll, 1);
    column->addWidget(makeDivider(this, false));

    auto* info = new QPushButton(this);
    info->setObjectName(QStringLiteral("dmChannelInfo"));
    info->setFlat(true);
    info->setCursor(Qt::PointingHandCursor);
    info->setMinimumHeight(48);
    info->setStyleSheet(QStringLiteral("text-align: left; padding-left: 16px;"));
    kit::ui::drawFocusRing(info);
    bindText(info, [](const AppLocalizations& l) { return l.dmChannelInfo(); });
    bindStyle(info, [info](const kit::theme::ThemeData& t) {
        info->setIcon(
            kit::ui::IconFont::instance().icon(QStringLiteral("info"), QColor::fromRgba(t.colors.onSurface), 20));
    });
    connect(info, &QPushButton::clicked, this, [this] {
        // The coroutine takes the router and the location as parameters instead of captures:
        // parameters are copied into the coroutine's frame, while captures would live in the
        // temporary lambda and be gone after a suspension.
        if (kit::router::Router* r = dmRouter(router_))
            kit::startDetached(
                "chat_split", [](QPointer<kit::router::Router> r, QString location) -> QCoro::Task<void> {
                    // Null here if the router was destroyed before the coroutine got this far.
                    if (r)
                        co_await r->push(location);
                }(QPointer<kit::router::Router>(r), QStringLiteral("/dm/") + channelId_ + QStringLiteral("/settings")));
    });
    column->addWidget(info);
    // From the list the keyboard goes on to the panel's actions, "Hide members" last, and then out of the panel.
    setTabOrder(scroll, info);
    setTabOrder(info, hide);

    bindStyle(this, [this, scroll, inner](const kit::theme::ThemeData& t) {
        const QString surface = QColor::fromRgba(t.colors.surface).name();
        setStyleSheet(QStringLiteral("QWidget#dmMembersPanel, QWidget#dmMembersRows { background: %1; }").arg(surface));
        scroll->viewport()->setStyleSheet(QStringLiteral("background: %1;").arg(surface));
        Q_UNUSED(inner);
        // Rows copy their fonts and colours when they are made, so a new theme needs new rows.
        rebuild();
    });
    bindTexts(this, [this](const AppLocalizations&) { rebuild(); });
    // The values passed in are ignored: refreshRows() reads both providers afresh, so a change in
    // either one is handled the same way.
    const auto again = [this](const auto*, const auto&) { refreshRows(); };
    channels_ = container_.listen(chatChannelsProvider, again, false);
    directory_ = container_.listen(userDirectoryProvider, again, false);
    refreshRows();
}

QString ChatMembersPanel::titleText() const { return title_->text(); }

int ChatMembersPanel::rowCount() const { return rows_->count() - 1; }

void ChatMembersPanel::rebuild() {
    // The theme or the language changed: every row is drawn again.
    rowsShown_.clear();
    refreshRows();
}

// Works out the facts each row should show, stops if they equal those on screen, and otherwise
// changes the existing rows into the wanted ones. Rows are matched by user id, so an unchanged
// member keeps its widget even when it moves.
void ChatMembersPanel::refreshRows() {
    const AppLocalizations& l = currentLocalizations();
    const ChatChannelList channels = container_.read(chatChannelsProvider);
    // Points into the local channels list, so it holds for this call only. It stays null when the
    // channel is not in the list; the panel then has the plain title and no rows.
    const ChannelDto* channel = nullptr;
    for (const auto& c : channels) {
        if (c.id == channelId_) {
            channel = &c;
            break;
        }
    }
    const QList<ChannelMemberDto> members = channel ? channel->members : QList<ChannelMemberDto>();
    title_->setText(members.isEmpty() ? l.dmMembers() : l.dmMembersCount(QString::number(members.size())));
    // The list takes focus to scroll by keyboard: it carries the panel's title.
    if (auto* list = findChild<QWidget*>(QStringLiteral("dmMembersList")))
        list->setAccessibleName(title_->text());

    // What a row shows; the channel list changes with every message and read mark, the rows rarely.
    const auto directory = container_.read(userDirectoryProvider);
    std::vector<MemberRowFacts> wanted;
    wanted.reserve(members.size());
    for (const auto& member : members) {
        // A member with no directory entry still gets a row, with a label but no image or role.
        const UserListItemDto* entry = UserDirectoryLookup::findByStringId(directory, member.userId);
        MemberRowFacts facts;
        facts.userId = member.userId;
        facts.label = memberLabel(l, member.userId, directory.valueOrNull());
        if (entry) {
            facts.image = entry->profileImage;
            facts.role = entry->roleName.value_or(QString());
        }
        // Operators are marked in group channels only.
        facts.isOperator = channel && channel->isGroup() && member.isOperator();
        wanted.push_back(std::move(facts));
    }
    // The order counts in this comparison, so a mere reordering goes on to the code below. The
    // title was set earlier, since it can change with the language while the facts stay equal.
    if (wanted == rowsShown_)
        return;

    QHash<QString, QWidget*> held;
    // The trailing stretch is an item without a widget and is passed over here.
    for (int i = 0; i < rows_->count(); ++i)
        if (QWidget* row = rows_->itemAt(i)->widget())
            held.insert(row->property("userId").toString(), row);
    // These pointers lead into rowsShown_, which must therefore stay untouched until the loops
    // below are done.
    QHash<QString, const MemberRowFacts*> before;
    for (const MemberRowFacts& facts : rowsShown_)
        before.insert(facts.userId, &facts);
    int at = 0;
    // After each pass, positions 0 to at hold their final rows. Say a, b, c are shown and c, a are
    // wanted, with a new role for a. Row c moves from 2 to 0, giving c, a, b; the old a is deleted
    // and a new one inserted at 1, giving c, a, b again; b is left in held and removed after the
    // loop.
    for (const MemberRowFacts& facts : wanted) {
        QWidget* row = held.take(facts.userId);
        const MemberRowFacts* was = before.value(facts.userId);
        if (row && (!was || !(*was == facts))) {
            rows_->removeWidget(row);
            delete row;
            row = nullptr;
        }
        if (!row) {
            row = makeMemberRow(facts);
            rows_->insertWidget(at, row);
        } else if (rows_->indexOf(row) != at) {
            rows_->removeWidget(row);
            rows_->insertWidget(at, row);
        }
        ++at;
    }
    // What was not taken from held belongs to members who are no longer in the channel.
    for (QWidget* gone : std::as_const(held)) {
        rows_->removeWidget(gone);
        delete gone;
    }
    rowsShown_ = std::move(wanted);
}

// Builds a row from its facts, the current theme and the current language. It listens to none of
// them: refreshRows() replaces the row when the facts differ, rebuild() when the theme or language
// does.
QWidget* ChatMembersPanel::makeMemberRow(const MemberRowFacts& facts) {
    const AppLocalizations& l = currentLocalizations();
    const auto& theme = kit::theme::ThemeManager::instance().current();
    auto* row = new QWidget(rows_->parentWidget());
    row->setObjectName(QStringLiteral("dmMember-") + facts.userId);
    // The key by which refreshRows() finds this row again.
    row->setProperty("userId", facts.userId);
    kit::ui::announceAs(row, QAccessible::ListItem);
    row->setMinimumHeight(56);
    // Gathers the visible texts into one accessible name, in the form "label, role, operator",
    // leaving out the parts the row does not show.
    QStringList spoken{facts.label};
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 6, 12, 6);
    line->setSpacing(12);
    line->addWidget(new UserAvatar(container_, facts.label, facts.image, 36, std::nullopt, std::nullopt, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* name = new QLabel(row);
    // Names come from user data; as plain text, one that contains tags is shown as typed and not
    // rendered as rich text.
    name->setTextFormat(Qt::PlainText);
    name->setFont(theme.font(kit::theme::TextRole::BodyLarge));
    // The panel has a fixed width, so the cut is worked out once and not on resize. The font has
    // to be set first, because the metrics come from it; the tooltip keeps the full label.
    name->setText(name->fontMetrics().elidedText(facts.label, Qt::ElideRight, kMembersPanelWidth - 130));
    name->setToolTip(facts.label);
    texts->addWidget(name);
    if (!facts.role.isEmpty()) {
        auto* role = new QLabel(facts.role, row);
        role->setTextFormat(Qt::PlainText);
        role->setFont(theme.font(kit::theme::TextRole::BodySmall));
        role->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(theme.colors.onSurfaceVariant).name()));
        texts->addWidget(role);
        spoken << facts.role;
    }
    line->addLayout(texts, 1);
    if (facts.isOperator) {
        auto* badge = new QLabel(l.dmOperator(), row);
        badge->setObjectName(QStringLiteral("dmOperatorBadge"));
        badge->setFont(theme.font(kit::theme::TextRole::LabelSmall));
        badge->setStyleSheet(
            QStringLiteral("background: %1; color: %2; border-radius: 4px; padding: 2px 6px;")
                .arg(QColor::fromRgba(theme.colors.primary).name(), QColor::fromRgba(theme.colors.onPrimary).name()));
        line->addWidget(badge, 0, Qt::AlignVCenter);
        spoken << l.dmOperator();
    }
    row->setAccessibleName(spoken.join(QStringLiteral(", ")));
    return row;
}

// --- Split layout

ChatSplitLayout::ChatSplitLayout(kit::ProviderContainer& container, RouterSlot router,
                                 std::optional<QString> selectedChannelId, QWidget* parent)
    : QWidget(parent), container_(container), router_(std::move(router)) {
    // An empty id counts as no selection, as it does in setSelectedChannel(), so selected_ never
    // holds an empty string.
    if (selectedChannelId && !selectedChannelId->isEmpty())
        selected_ = std::move(selectedChannelId);
    setObjectName(QStringLiteral("dmSplitLayout"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // A first pass with the widths known now; showing and resizing run it again.
    arrange();
    // The router keeps this page when only the query changes: the selection follows the location.
    if (kit::router::Router* r = dmRouter(router_)) {
        routerLink_ = connect(r, &kit::router::Router::locationChanged, this, [this, r] {
            const auto location = kit::router::Location::parse(r->currentLocation());
            // At any other path the selection stays as it is.
            if (location.path() != QLatin1String("/dm"))
                return;
            setSelectedChannel(location.queryParameter(QStringLiteral("channel")));
        });
    }
    // The panel over the room closes when the focus leaves it for anything else in the window (the room, the
    // list, the app's own rail); its opener keeps it open, and a window losing the focus changes nothing.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Ignored when no panel lies over the room, when nothing has the focus now, or when the
        // focus went to another window such as a dialog.
        if (!panelOver_ || !now || now->window() != window())
            return;
        // isAncestorOf() is false for the widget itself, hence the separate comparison.
        const auto within = [now](QWidget* w) { return w && (w == now || w->isAncestorOf(now)); };
        if (!within(panel_) && !within(rail_))
            closePanelOver(false);
    });
}

// Qt would drop the connection only in the QObject destructor, after this class's members are
// gone; cutting it here keeps a late location change from reaching them.
ChatSplitLayout::~ChatSplitLayout() { disconnect(routerLink_); }

void ChatSplitLayout::setSelectedChannel(std::optional<QString> channelId) {
    if (channelId && channelId->isEmpty())
        channelId.reset();
    // Selecting the same channel again leaves the room and its draft alone.
    if (channelId == selected_)
        return;
    selected_ = std::move(channelId);
    closePanelOver(false);
    // Keyed by the channel: the old room, panel and rail go, and new ones are made for the new channel.
    for (QWidget** w : {&room_, reinterpret_cast<QWidget**>(&panel_), &rail_}) {
        // Hidden at once so the old channel is not seen beside the new one, but deleted later, as
        // the call may come from a signal of one of these widgets. The null pointer is what makes
        // arrange() build a replacement.
        if (*w) {
            (*w)->hide();
            (*w)->deleteLater();
            *w = nullptr;
        }
    }
    if (list_)
        list_->setSelectedChannelId(selected_);
    // Going from one channel to another usually gives equal panes, and arrange() would return
    // early with no room made. Clearing the flag forces a full pass.
    arranged_ = false;
    arrange();
}

// Null in the narrow layout while the list fills the page.
QWidget* ChatSplitLayout::roomPane() const {
    if (panes_.centre == SplitPanes::Centre::room)
        return room_;
    if (panes_.centre == SplitPanes::Centre::emptyRoom)
        return empty_;
    return nullptr;
}

// The whole window is measured, including what lies beside this page; the fit of the panel uses
// the page's own width() instead.
int ChatSplitLayout::windowWidth() const {
    const QWidget* w = window();
    return w ? w->width() : width();
}

void ChatSplitLayout::setChoice(MembersPanelChoice choice) {
    choice_ = choice;
    arrange();
}

// A rail is kept while hidden, so a button found here may not be visible; closePanelOver() and
// arrange() check panes_.side before giving it the focus.
QWidget* ChatSplitLayout::showButton() const {
    return rail_ ? rail_->findChild<QWidget*>(QStringLiteral("dmShowMembers")) : nullptr;
}

void ChatSplitLayout::ensurePanel() {
    if (panel_ || !selected_)
        return;
    panel_ = new ChatMembersPanel(
        container_, router_, *selected_, [this] { hideMembers(); }, this);
    panel_->setFixedWidth(kMembersPanelWidth);
    // The filter sees keys pressed in the panel's children too, provided they leave them
    // unhandled, because Qt then passes the event up to the parent.
    panel_->installEventFilter(this);
}

void ChatSplitLayout::openMembers() {
    // The choice comes first, because arrange() then settles whether the panel fits. If it does,
    // it already stands beside the room; if it yields, it opens over it. With the choice already
    // "shown" nothing is rearranged, and panelYields still holds from before.
    setChoice(MembersPanelChoice::shown);
    if (panes_.panelYields)
        openPanelOver();
}

void ChatSplitLayout::hideMembers() {
    // The keyboard stays where the panel can be opened again, not on a control that went away: closing the
    // panel over the room and arranging the rail in place of the panel beside it both hand the focus on.
    closePanelOver(true);
    // For a panel beside the room the call above does nothing, and this one does the work through
    // arrange().
    setChoice(MembersPanelChoice::hidden);
}

// Shows the panel outside the row layout, placed by hand, so the room beneath keeps its width.
void ChatSplitLayout::openPanelOver() {
    ensurePanel();
    if (!panel_)
        return;
    if (!overEdge_)
        overEdge_ = makeDivider(this, true);
    // Set before placing, since placePanelOver() does nothing while the flag is off.
    panelOver_ = true;
    placePanelOver();
    overEdge_->show();
    panel_->show();
    // Siblings stack in the order they were made, so a room made after the panel or the edge would
    // otherwise cover them.
    overEdge_->raise();
    panel_->raise();
    // Tab from "Show members" leads into the list, on through the panel's actions and out past "Hide members",
    // which closes it; Shift+Tab from the list goes back to the opener.
    auto* list = panel_->findChild<QWidget*>(QStringLiteral("dmMembersList"));
    auto* info = panel_->findChild<QWidget*>(QStringLiteral("dmChannelInfo"));
    auto* hide = panel_->findChild<QWidget*>(QStringLiteral("dmHideMembers"));
    if (QWidget* button = showButton(); button && list && info && hide) {
        setTabOrder(button, list);
        setTabOrder(list, info);
        setTabOrder(info, hide);
    }
    if (list)
        list->setFocus(Qt::OtherFocusReason);
}

void ChatSplitLayout::closePanelOver(bool refocus) {
    if (!panelOver_)
        return;
    // Cleared before the focus moves or anything hides: both can emit focusChanged, whose handler
    // then finds no open panel and returns.
    panelOver_ = false;
    // Asked before hiding, since a hidden widget loses the focus.
    const bool hadFocus = panel_ && panel_->isAncestorOf(QApplication::focusWidget());
    // Back where it was opened, while the rail stays (beside the room the panel keeps the focus); before the
    // panel hides, so the focus never passes through the next control in the window on its way.
    if (refocus && hadFocus && panes_.side == SplitPanes::Side::rail)
        if (QWidget* button = showButton())
            button->setFocus(Qt::OtherFocusReason);
    if (overEdge_)
        overEdge_->hide();
    if (panel_ && panes_.side != SplitPanes::Side::panel)
        panel_->hide();
}

void ChatSplitLayout::placePanelOver() {
    if (!panelOver_ || !panel_)
        return;
    // Beside the rail and its divider, over the room's right side.
    const int right = width() - kMembersRailWidth - 1;
    // From the right edge inward come the rail, its divider, the panel and the 1 px edge. No
    // layout manages the last two, so resizeEvent() has to place them again.
    panel_->setGeometry(right - kMembersPanelWidth, 0, kMembersPanelWidth, height());
    if (overEdge_)
        overEdge_->setGeometry(right - kMembersPanelWidth - 1, 0, 1, height());
}

bool ChatSplitLayout::eventFilter(QObject* watched, QEvent* event) {
    // Esc closes the panel over the room from inside it and from its opener.
    if ((watched == panel_ || watched == rail_) && panelOver_ &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Esc with a modifier is passed on.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // Accepting the ShortcutOverride keeps an Esc shortcut elsewhere from taking the key;
            // Qt then delivers it as a KeyPress, and that second event does the closing.
            event->accept();
            if (event->type() == QEvent::KeyPress)
                closePanelOver(true);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatSplitLayout::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
    // After arrange(), which may just have closed the panel over the room; in that case this does
    // nothing.
    placePanelOver();
}

void ChatSplitLayout::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    arrange();
}

// Brings the row in line with the widths, selection and choice. The order matters: missing widgets
// are made, the panes are placed, the focus is handed on, and the panel is hidden last.
void ChatSplitLayout::arrange() {
    const SplitPanes next = chooseSplitPanes(windowWidth(), width(), selected_.has_value(), choice_);
    // arranged_ is needed besides the comparison: it is false before the first pass and after a
    // change of channel, when equal panes still need widgets.
    if (arranged_ && next == panes_)
        return;
    arranged_ = true;
    panes_ = next;
    // A panel that goes away with the keyboard in it hands the focus on before it is hidden, so the focus never
    // falls through to whatever comes next in the window (the app rail's first button).
    const bool panelHadFocus = panel_ && panel_->isAncestorOf(QApplication::focusWidget());
    // Over the room only while it yields: beside it again, or with no room at all, it is closed (hidden below,
    // once the focus is handed on).
    if (!panes_.panelYields && panelOver_) {
        panelOver_ = false;
        if (overEdge_)
            overEdge_->hide();
    }
    auto* row = static_cast<QHBoxLayout*>(layout());
    // takeAt() hands over the layout item, which has to be deleted; the widget inside stays alive
    // as a child of this page.
    while (row->count() > 0)
        delete row->takeAt(0);

    // Widgets are made once and kept, so the room and its draft survive a change of width.
    if (panes_.list && !list_)
        list_ = new ChatListScreen(container_, router_, selected_, this);
    // The centre is the room only with a channel selected, so selected_ holds a value below.
    if (panes_.centre == SplitPanes::Centre::room && !room_) {
        room_ = new ChatRoomScreen(container_, router_, *selected_, this);
        // The room takes what is left; it never holds the window wider than the fixed panes.
        room_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    if (panes_.centre == SplitPanes::Centre::emptyRoom && !empty_)
        empty_ = makeEmptyRoomPane(this);
    if (panes_.wide && !divider_)
        divider_ = makeDivider(this, true);
    if (panes_.side != SplitPanes::Side::none && !sideDivider_)
        sideDivider_ = makeDivider(this, true);
    if (panes_.side == SplitPanes::Side::panel)
        ensurePanel();
    if (panes_.side == SplitPanes::Side::rail && !rail_) {
        rail_ = makeMembersRail(this, [this] { openMembers(); });
        rail_->installEventFilter(this);
    }

    // The order of the calls to place() is the order of the panes from left to right. A null
    // widget was not needed so far and is skipped; a hidden one is kept out of the row.
    const auto place = [row](QWidget* w, bool shown, int stretch) {
        if (!w)
            return;
        w->setVisible(shown);
        if (shown)
            row->addWidget(w, stretch);
    };
    if (list_) {
        if (panes_.wide)
            list_->setFixedWidth(kChannelListWidth);
        else {
            // A fixed width sets both the minimum and the maximum, so both are released for the
            // list to fill a narrow page.
            list_->setMinimumWidth(0);
            list_->setMaximumWidth(QWIDGETSIZE_MAX);
        }
    }
    place(list_, panes_.list, panes_.wide ? 0 : 1);
    place(divider_, panes_.wide, 0);
    place(room_, panes_.centre == SplitPanes::Centre::room, 1);
    place(empty_, panes_.centre == SplitPanes::Centre::emptyRoom, 1);
    place(sideDivider_, panes_.side != SplitPanes::Side::none, 0);
    place(rail_, panes_.side == SplitPanes::Side::rail, 0);
    const bool panelStays = panelOver_ || panes_.side == SplitPanes::Side::panel;
    // The rail is already placed and the panel still visible at this point, so the button can take
    // the focus before the panel gives it up.
    if (panelHadFocus && !panelStays) {
        // Where the panel can be opened again; with no rail, the room's message field.
        QWidget* next = panes_.side == SplitPanes::Side::rail ? showButton() : nullptr;
        if (!next && room_ && room_->isVisible())
            next = room_->findChild<QWidget*>(QStringLiteral("chat_field"));
        if (next)
            next->setFocus(Qt::OtherFocusReason);
    }
    // A panel over the room is left out: the side is the rail then, and place() would hide it.
    if (!panelOver_)
        place(panel_, panes_.side == SplitPanes::Side::panel, 0);
}

// --- Wide redirect

ChatRoomWideRedirect::ChatRoomWideRedirect(RouterSlot router, QString channelId, QWidget* child, QWidget* parent)
    : QWidget(parent), router_(std::move(router)), channelId_(std::move(channelId)), child_(child) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // From here on the wrapper owns the room page and deletes it with itself.
    child_->setParent(this);
    column->addWidget(child_);
}

void ChatRoomWideRedirect::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window is known for certain only once the page is shown, and a page shown again
    // elsewhere may have another one; the filter then moves to it.
    if (QWidget* w = window(); w && w != watchedWindow_) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = w;
        // If this widget is itself the window, resizeEvent() already covers it.
        if (w != this)
            w->installEventFilter(this);
    }
    check();
}

void ChatRoomWideRedirect::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    check();
}

bool ChatRoomWideRedirect::eventFilter(QObject* watched, QEvent* event) {
    // The resize is only observed here, and the window still handles it itself.
    if (watched == watchedWindow_ && event->type() == QEvent::Resize)
        check();
    return QWidget::eventFilter(watched, event);
}

void ChatRoomWideRedirect::check() {
    // scheduled_ keeps a run of resize events from queuing several redirects, and a page that is
    // not visible starts none.
    if (scheduled_ || !isVisible() || !isWideLayout(this))
        return;
    scheduled_ = true;
    // After this frame: the router is not re-entered from inside a layout pass.
    QTimer::singleShot(0, this, [this, token = guard_.token()] {
        // Checked again because the page may have been hidden or destroyed between the resize and
        // the timer.
        if (!token || !isVisible())
            return;
        if (kit::router::Router* r = dmRouter(router_))
            r->go(chatSplitLocation(channelId_));
    });
}

} // namespace vl
