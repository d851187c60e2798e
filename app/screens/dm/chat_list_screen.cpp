/*
 * Shows the member's channels as painted rows and opens a room when a row is chosen. Four provider
 * subscriptions, a language change and a new selection all lead to rebuild(), which reads the
 * providers afresh, turns each channel into a ChannelCell through channelCellFor() and hands the
 * cells to the model. The delegate paints from those cells and asks AvatarImages for the pictures.
 * The pull gesture runs refresh(), and a changed list comes back through the same subscriptions.
 * Opening goes through openChatRoom(), which chooses between replacing the location and pushing a
 * page.
 */
#include "app/screens/dm/chat_list_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/images/user_avatar.h"
#include "app/screens/dm/dm_widgets.h"
#include "app/theme/bind_style.h"
#include "app/util/layout.h"
#include "app/util/relative_time.h"
#include "app/widgets/pull_to_refresh.h"
#include "kit/async/detached.h"
#include "kit/router/location.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/accessible_role.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

namespace {
// paint() puts the unread pill 38 below the top of the row with a height of 20, which leaves 14
// under it, the same as above the time. Changing this height means moving those offsets too.
constexpr int kRowHeight = 72;
// Given to AvatarImages as well as used for the painted rectangle, so the two sizes stay in step.
constexpr int kChannelRowAvatar = 48;
} // namespace

QString chatSplitLocation(const QString& channelId) {
    return kit::router::Location::parse(QStringLiteral("/dm"))
        .withQueryParameter(QStringLiteral("channel"), channelId)
        .toString();
}

void openChatRoom(QWidget* context, const RouterSlot& router, const QString& channelId) {
    kit::router::Router* r = dmRouter(router);
    if (!r)
        return;
    // Going from channel to channel in the split layout replaces the location each time, while a
    // pushed room leaves the list beneath it for the way back.
    if (isWideLayout(context))
        r->go(chatSplitLocation(channelId));
    else
        kit::startDetached("chat_list", [](QPointer<kit::router::Router> r, QString location) -> QCoro::Task<void> {
            // The lambda captures nothing because its closure is a temporary, gone once the
            // statement ends; the parameters are copied into the coroutine and live as long as it
            // does. The QPointer turns null if the router is destroyed first.
            if (r)
                co_await r->push(location);
        }(QPointer<kit::router::Router>(r), QStringLiteral("/dm/") + channelId));
}

QString unreadBadgeText(std::int64_t count) {
    // Zero and negative counts give an empty string, which paint() takes to mean that no pill is
    // drawn.
    if (count <= 0)
        return {};
    // 99 is still written out; 100 is the first count that becomes "99+".
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

const ChannelMemberDto* otherChannelMember(const ChannelDto& channel, const QString& myUserId) {
    // Without my id the first member would pass for the other person, and front() below needs at
    // least one member. The caller handles null by falling back to the title.
    if (myUserId.isEmpty() || channel.members.isEmpty())
        return nullptr;
    for (const auto& member : channel.members) {
        if (member.userId != myUserId)
            return &member;
    }
    // No member differs from me, so the first one stands in. The result points into the channel's
    // own member list and must not outlive it.
    return &channel.members.front();
}

// Flattens a channel and its directory entry into the plain values of one row, so painting needs
// no provider lookups. The time stays a QDateTime here and becomes words only in paint(), relative
// to the moment of painting.
ChannelCell channelCellFor(const ChannelDto& channel, const QString& myUserId,
                           const kit::AsyncValue<UserDirectory>& directory, const QString& selectedId,
                           const AppLocalizations& l10n) {
    ChannelCell cell;
    cell.id = channel.id;
    // The id arrives as an empty string when there is none, but channelDisplayName() takes an
    // optional, so the one is turned into the other.
    const std::optional<QString> me = myUserId.isEmpty() ? std::nullopt : std::optional<QString>(myUserId);
    cell.title = channelDisplayName(channel, me, directory.valueOrNull(), l10n);
    cell.preview = channel.lastMessage ? lastMessagePreview(l10n, &*channel.lastMessage) : QString();
    if (channel.lastMessage)
        cell.lastActivity = channel.lastMessage->createdAt;
    cell.unreadCount = channel.unreadCount;
    // Stays null when there is no member to look up or the directory has no entry for them; the
    // avatar then uses the title as its name and gets no image.
    const UserListItemDto* entry = nullptr;
    if (const ChannelMemberDto* other = otherChannelMember(channel, myUserId))
        entry = UserDirectoryLookup::findByStringId(directory, other->userId);
    cell.avatarName = entry ? entry->name : cell.title;
    if (entry)
        cell.avatarImage = entry->profileImage;
    // With nothing selected, rebuild() passes an empty selectedId, which matches no channel that
    // has an id.
    cell.selected = channel.id == selectedId;
    return cell;
}

// --- Delegate

ChannelCellDelegate::ChannelCellDelegate(ChannelListModel* model, AvatarImages* images, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), images_(images) {}

// Rows have one height with or without a preview; paint() centres whatever text there is within
// it.
QSize ChannelCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight};
}

void ChannelCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // An index outside the model's rows paints nothing, since item() below is called with the row
    // as it is.
    if (index.row() < 0 || index.row() >= model_->count())
        return;
    const ChannelCell& cell = model_->item(index.row());
    const auto& c = theme_.colors;
    const QRect r = option.rect;
    // The view uses the same painter for its other rows, so the state is put back at the end. The
    // early return comes before this line, which keeps save and restore paired.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Selection wins over hover: a selected row keeps its fill under the mouse.
    QColor background = QColor::fromRgba(cell.selected ? c.secondaryContainer : c.surface);
    if (!cell.selected && (option.state & QStyle::State_MouseOver))
        background = QColor::fromRgba(c.surfaceContainerLow);
    painter->fillRect(r, background);
    // Texts on the selected fill take that fill's own ink: the surface inks do not read on it in the dark theme.
    const QColor strongInk = QColor::fromRgba(cell.selected ? c.onSecondaryContainer : c.onSurface);
    const QColor mutedInk = QColor::fromRgba(cell.selected ? c.onSecondaryContainer : c.onSurfaceVariant);

    // Centred in height: in a 72 pixel row the 48 pixel avatar has 12 above and 12 below.
    const QRect avatar(r.left() + 16, r.top() + (r.height() - kChannelRowAvatar) / 2, kChannelRowAvatar,
                       kChannelRowAvatar);
    paintUserAvatar(*painter, QRectF(avatar), cell.avatarName,
                    images_ ? images_->imageFor(cell.avatarImage) : QImage());

    // Right column: time over the unread pill.
    const QString time = cell.lastActivity ? relativeTime(currentLocalizations(), *cell.lastActivity) : QString();
    QFont timeFont = theme_.font(kit::theme::TextRole::BodySmall);
    timeFont.setPixelSize(11);
    const QFontMetrics timeMetrics(timeFont);
    const QString badge = unreadBadgeText(cell.unreadCount);
    QFont badgeFont = timeFont;
    badgeFont.setBold(true);
    const QFontMetrics badgeMetrics(badgeFont);
    // At least 20 wide, the same as the pill's height, so a single digit sits in a circle. Longer
    // texts get 12 extra: a text 18 wide makes a pill of 30.
    const int badgeWidth = badge.isEmpty() ? 0 : std::max(20, badgeMetrics.horizontalAdvance(badge) + 12);
    // The wider of the two sets the column. With neither time nor badge it is 0, and the title
    // gains the space.
    const int rightWidth = std::max(timeMetrics.horizontalAdvance(time), badgeWidth);
    const int right = r.right() - 16;
    if (!time.isEmpty()) {
        painter->setFont(timeFont);
        painter->setPen(mutedInk);
        painter->drawText(QRect(right - rightWidth, r.top() + 14, rightWidth, timeMetrics.height()),
                          Qt::AlignRight | Qt::AlignVCenter, time);
    }
    if (!badge.isEmpty()) {
        const QRect pill(right - badgeWidth, r.top() + 38, badgeWidth, 20);
        // On the selected fill the primary pill would vanish in the dark theme (it is that colour): there the pill
        // is the fill's ink and the count the fill's colour.
        painter->setPen(Qt::NoPen);
        painter->setBrush(cell.selected ? strongInk : QColor::fromRgba(c.primary));
        painter->drawRoundedRect(pill, 10, 10);
        painter->setFont(badgeFont);
        painter->setPen(QColor::fromRgba(cell.selected ? c.secondaryContainer : c.onPrimary));
        painter->drawText(pill, Qt::AlignCenter, badge);
    }

    // Middle column: title and, when there is one, the preview.
    const int left = avatar.right() + 12;
    // In a row 360 wide starting at 0, the avatar ends at 63, left is 75 and right is 343; a right
    // column of 40 then leaves 343 - 40 - 12 - 75 = 216 for the texts. The lower bound of 0 keeps
    // a very narrow list from giving a negative width.
    const int width = std::max(0, right - rightWidth - 12 - left);
    QFont titleFont = theme_.font(kit::theme::TextRole::BodyLarge);
    titleFont.setWeight(QFont::DemiBold);
    const QFontMetrics titleMetrics(titleFont);
    QFont previewFont = theme_.font(kit::theme::TextRole::BodySmall);
    const QFontMetrics previewMetrics(previewFont);
    // Title and preview are centred as one block: heights of 24 and 16 with the gap of 2 make 42,
    // so in a 72 pixel row the title starts at 15. Without a preview the title is centred alone.
    const int block = titleMetrics.height() + (cell.preview.isEmpty() ? 0 : 2 + previewMetrics.height());
    int y = r.top() + (r.height() - block) / 2;
    painter->setFont(titleFont);
    painter->setPen(strongInk);
    painter->drawText(QRect(left, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(cell.title, Qt::ElideRight, width));
    if (!cell.preview.isEmpty()) {
        y += titleMetrics.height() + 2;
        painter->setFont(previewFont);
        painter->setPen(mutedInk);
        // A copy is changed because the cell belongs to the model. Line breaks become spaces so
        // that a message of several lines stays on the one line there is room for.
        QString preview = cell.preview;
        preview.replace(QLatin1Char('\n'), QLatin1Char(' '));
        painter->drawText(QRect(left, y, width, previewMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          previewMetrics.elidedText(preview, Qt::ElideRight, width));
    }
    // The ring in the primary colour would vanish on the dark theme's selected fill, which is that colour.
    if (option.state & QStyle::State_HasFocus)
        kit::ui::paintItemFocusRing(*painter, r, cell.selected ? strongInk : QColor::fromRgba(c.primary));
    painter->restore();
}

// --- Screen

ChatListScreen::ChatListScreen(kit::ProviderContainer& container, RouterSlot router,
                               std::optional<QString> selectedChannelId, QWidget* parent)
    : QWidget(parent), container_(container), router_(std::move(router)), selected_(std::move(selectedChannelId)) {
    setObjectName(QStringLiteral("dmChatList"));
    // A QWidget subclass paints the background from its style sheet only with this attribute, and
    // the #dmChatList rule below relies on it.
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    DmAppBar bar = makeDmAppBar(this, false);
    bindText(bar.title, [](const AppLocalizations& l) { return l.dmChatTitle(); });
    // The add button carries no tooltip; its accessible name still says what it does.
    auto* add = dmIconButton(
        QStringLiteral("plus"), QStringLiteral("dmNewChat"), [](const AppLocalizations& l) { return l.dmNewChat(); },
        bar.bar, false);
    connect(add, &QToolButton::clicked, this, [this] {
        if (kit::router::Router* r = dmRouter(router_))
            kit::startDetached("chat_list", [](QPointer<kit::router::Router> r) -> QCoro::Task<void> {
                if (r)
                    co_await r->push(QStringLiteral("/dm/new"));
            }(QPointer<kit::router::Router>(r)));
    });
    bar.addAction(add);
    column->addWidget(bar.bar);

    // The whole column under the app bar, banner included, can be pulled down to refresh.
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("dmListBody"));
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);

    banner_ = new QLabel(body);
    banner_->setObjectName(QStringLiteral("dmListBanner"));
    banner_->setWordWrap(true);
    banner_->setTextFormat(Qt::PlainText);
    banner_->setContentsMargins(16, 8, 16, 8);
    banner_->hide();
    bodyColumn->addWidget(banner_);

    // Made before the delegate, which receives the raw pointer and asks it for images while
    // painting.
    images_ = std::make_unique<AvatarImages>(container_, kChannelRowAvatar);
    list_ = new QListView(body);
    // An arriving image changes nothing in the model, so no model signal would repaint the rows;
    // the viewport is updated directly.
    connect(images_.get(), &AvatarImages::arrived, list_->viewport(), qOverload<>(&QWidget::update));
    list_->setObjectName(QStringLiteral("dmChannelList"));
    kit::ui::announceRows(list_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    // The open channel is marked by ChannelCell::selected, which the screen sets, so the view
    // keeps no selection of its own.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    model_ = new ChannelListModel([](const ChannelCell& cell) { return cell.id; },
                                  [](const ChannelCell& cell, int role) -> QVariant {
                                      // Screen readers get the title and the full count: 120
                                      // unread messages read as the title followed by ", 120",
                                      // although the pill shows "99+".
                                      if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
                                          return cell.unreadCount > 0 ? cell.title + QStringLiteral(", ") +
                                                                            QString::number(cell.unreadCount)
                                                                      : cell.title;
                                      return {};
                                  },
                                  {}, list_);
    delegate_ = new ChannelCellDelegate(model_, images_.get(), list_);
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    bindText(
        list_, [](const AppLocalizations& l) { return l.dmConversations(); },
        [this](const QString& text) { list_->setAccessibleName(text); });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    connect(list_, &QListView::activated, this, [this](const QModelIndex& index) { openRow(index.row()); });
    bodyColumn->addWidget(list_, 1);

    // The list and this widget have the same stretch and rebuild() shows one of them at a time, so
    // the one shown fills the body below the banner.
    empty_ = new QWidget(body);
    empty_->setObjectName(QStringLiteral("dmListEmpty"));
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setContentsMargins(16, 80, 16, 16);
    emptyLayout->setSpacing(12);
    emptyLayout->addWidget(dmIconLabel(
        QStringLiteral("message-circle"), 56, [](const kit::theme::ThemeData& t) { return t.colors.onSurfaceVariant; },
        empty_));
    auto* emptyText = new QLabel(empty_);
    emptyText->setAlignment(Qt::AlignCenter);
    bindText(emptyText, [](const AppLocalizations& l) { return l.dmNoConversations(); });
    emptyLayout->addWidget(emptyText);
    emptyLayout->addStretch(1);
    bodyColumn->addWidget(empty_, 1);
    pull_ = new PullToRefresh(
        body, list_, [this] { return refresh(); }, this);
    column->addWidget(pull_, 1);

    bindStyle(this, [this, emptyText](const kit::theme::ThemeData& t) {
        const QString surface = QColor::fromRgba(t.colors.surface).name();
        setStyleSheet(QStringLiteral("QWidget#dmChatList, QListView#dmChannelList, QWidget#dmListEmpty"
                                     " { background: %1; border: none; outline: none; }"
                                     "QLabel#dmListBanner { background: %2; color: %3; }")
                          .arg(surface, QColor::fromRgba(t.colors.errorContainer).name(),
                               QColor::fromRgba(t.colors.onErrorContainer).name()));
        banner_->setFont(t.font(kit::theme::TextRole::BodySmall));
        QFont font = t.font(kit::theme::TextRole::BodyLarge);
        font.setPixelSize(15);
        font.setWeight(QFont::Medium);
        emptyText->setFont(font);
        QPalette palette = emptyText->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(t.colors.onSurfaceVariant));
        emptyText->setPalette(palette);
        // The delegate paints from its own copy of the theme, which the style sheet does not
        // reach, so each new theme is handed over here and the rows are repainted.
        delegate_->setTheme(t);
        list_->viewport()->update();
    });
    // Titles and previews are stored in the cells as finished strings, so a language change has to
    // build them again. rebuild() uses the model, list, banner and empty widget, all of which
    // exist by now.
    bindTexts(this, [this](const AppLocalizations&) { rebuild(); });

    // The listeners ignore the values they are given, because rebuild() reads every provider
    // itself; one callback therefore serves all four.
    const auto again = [this](const auto*, const auto&) { rebuild(); };
    channels_ = container_.listen(chatChannelsProvider, again, false);
    directory_ = container_.listen(userDirectoryProvider, again, false);
    userId_ = container_.listen(currentChatUserIdProvider, again, false);
    error_ = container_.listen(chatChannelsErrorProvider, again, false);
    rebuild();
}

// Defined here because the header only declares AvatarImages, and the unique_ptr needs the
// complete type to delete it.
ChatListScreen::~ChatListScreen() = default;

// The highlight is part of the cells, so a new selection rebuilds them; nullopt clears it.
void ChatListScreen::setSelectedChannelId(std::optional<QString> channelId) {
    selected_ = std::move(channelId);
    rebuild();
}

void ChatListScreen::rebuild() {
    const AppLocalizations& l = currentLocalizations();
    const ChatChannelList channels = container_.read(chatChannelsProvider);
    const auto directory = container_.read(userDirectoryProvider);
    const QString me = container_.read(currentChatUserIdProvider).value_or(QString());
    const QString selected = selected_.value_or(QString());
    std::vector<ChannelCell> cells;
    cells.reserve(std::size_t(channels.size()));
    for (const auto& channel : channels)
        cells.push_back(channelCellFor(channel, me, directory, selected, l));
    model_->setItems(std::move(cells));
    // Only the number of channels decides between list and empty state. An error adds the banner
    // above whichever is shown, so channels already held stay readable.
    list_->setVisible(!channels.isEmpty());
    empty_->setVisible(channels.isEmpty());

    const auto error = container_.read(chatChannelsErrorProvider);
    banner_->setVisible(error.has_value());
    if (error)
        banner_->setText(*error == ChannelsLoadError::forbidden ? l.dmListForbidden() : l.dmListRefreshFailed());
}

void ChatListScreen::openRow(int row) {
    // This is also called from outside the view, so the row may be any number.
    if (row < 0 || row >= model_->count())
        return;
    openChatRoom(this, router_, model_->item(row).id);
}

QCoro::Task<void> ChatListScreen::refresh() {
    // Taken before the first suspension, because the screen may be destroyed while the request
    // runs.
    const kit::LifeToken token = guard_.token();
    // The directory is fetched again only after a failure. Its reload is not awaited, so the
    // gesture ends with the channel list alone.
    if (container_.read(userDirectoryProvider).hasError())
        container_.notifier(userDirectoryProvider).reload();
    refreshing_ = true;
    auto run = container_.notifier(chatChannelsProvider).refreshNow();
    co_await std::move(run);
    // The screen is gone, so not even the flag may be written.
    if (!token)
        co_return;
    refreshing_ = false;
}

} // namespace vl
