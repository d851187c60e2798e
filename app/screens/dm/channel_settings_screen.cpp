/*
 * Shows a channel's settings: its members, its name and frozen state, and the ways to invite,
 * leave or delete. loadChannel fetches the channel, and render builds the rows from it according
 * to the member's role. Changes to the channel go through runAction, which disables the controls,
 * makes the call, settles unclear errors by reading the channel back and then reloads. Kicking,
 * handing over, leaving and deleting first pass through confirmAndRun for a confirmation. Requests
 * can outlast the screen, so a life token is taken before waiting and checked before members are
 * used again.
 */
#include "app/screens/dm/channel_settings_screen.h"

#include "app/api/messenger_api.h"
#include "app/api/read_back.h"
#include "app/api/write_shapes.h"
#include "app/chat/chat_channels.h"
#include "app/chat/chat_connection.h"
#include "app/chat/chat_errors.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/images/user_avatar.h"
#include "app/screens/dm/dm_widgets.h"
#include "app/theme/bind_style.h"
#include "app/widgets/progress_ring.h"
#include "kit/async/detached.h"
#include "kit/http/http_error.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/bottom_sheet.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/toggle_switch.h"

#include <QApplication>
#include <exception>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

// Decides which optional rows render shows. A channel that is not a group gets none of them. In a
// group the operator gets them all, while others get just the invite row, and lose that while the
// channel is frozen.
ChannelSettingsRows channelSettingsRows(const ChannelDto& channel) {
    ChannelSettingsRows rows;
    const bool group = channel.isGroup();
    const bool op = channel.amOperator();
    rows.memberActions = group && op;
    rows.nameAndFreeze = group && op;
    rows.deleteChannel = group && op;
    rows.invite = group && !(channel.isFrozen && !op);
    return rows;
}

// An operator may not walk away from other members. One who is alone in the channel has nobody to
// hand over to and can leave directly.
bool leaveNeedsHandOver(const ChannelDto& channel) { return channel.amOperator() && channel.members.size() > 1; }

namespace {

// The type of a stored exception can be examined only by throwing it again. The pointer must not
// be null, which the caller checks first. Any other status and any other kind of exception count
// as "not 404".
bool isNotFound(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const kit::http::HttpError& error) {
        return error.statusCode() == 404;
    } catch (...) {}
    return false;
}

// Whether the channel read now shows the member removed, or holding the operator role when handed over.
QCoro::Task<bool> memberSettled(MessengerApi& api, QString channelId, QString userId, bool madeOperator) {
    auto reading = api.getChannel(channelId);
    const ChannelDto channel = co_await std::move(reading);
    // One check serves both changes. For a removal, a member still listed means false and a
    // missing one true. For a handover, a listed member counts when the role is "operator", and a
    // missing one means false.
    for (const auto& member : channel.members)
        if (member.userId == userId)
            co_return madeOperator&& member.role == QLatin1String("operator");
    co_return !madeOperator;
}

// Whether the channel is gone for this member: not found, or (when `me` is given) without them.
QCoro::Task<bool> channelLeft(MessengerApi& api, QString channelId, std::optional<QString> me) {
    std::optional<ChannelDto> channel;
    // The failure is stored and judged after the handler. A 404 means the channel is gone; any
    // other failure is passed on, so that a broken connection is not mistaken for a successful
    // removal.
    std::exception_ptr failure;
    try {
        auto reading = api.getChannel(channelId);
        channel = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isNotFound(failure))
            co_return true;
        std::rethrow_exception(failure);
    }
    // Without an id the question is whether the channel itself still exists, and since it could
    // just be read, it does.
    if (!me)
        co_return false;
    for (const auto& member : channel->members)
        if (member.userId == *me)
            co_return false;
    co_return true;
}

// The whole text has to be a number: "42" gives 42, while "42a" and an empty text give nothing.
// Directory lookups and the member calls need the number, although the channel holds its member
// ids as text.
std::optional<std::int64_t> integerId(const QString& text) {
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

// A full-width row: icon, title (and subtitle), optional trailing chevron.
QPushButton* makeRow(const QString& objectName, const QString& icon, bool danger, bool primaryIcon, QWidget* parent) {
    auto* row = new QPushButton(parent);
    row->setObjectName(objectName);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(48);
    kit::ui::drawFocusRing(row);
    const auto& t = kit::theme::ThemeManager::instance().current();
    // danger wins over primaryIcon when choosing the icon colour, and the text below turns to the
    // error colour for danger alone. The colours are fixed when the row is made; a theme change
    // reaches them because render builds new rows.
    const QRgb colour = danger ? t.colors.error : primaryIcon ? t.colors.primary : t.colors.onSurface;
    row->setIcon(kit::ui::IconFont::instance().icon(icon, QColor::fromRgba(colour), 22));
    row->setIconSize(QSize(22, 22));
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px 16px; border: none; color: %1; }"
                                      "QPushButton:disabled { color: %2; }")
                           .arg(QColor::fromRgba(danger ? t.colors.error : t.colors.onSurface).name(),
                                QColor::fromRgba(t.colors.outline).name()));
    return row;
}

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // The widget has no content of its own, so the line is visible just through its styled
    // background.
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(
        QStringLiteral("background: %1;")
            .arg(QColor::fromRgba(kit::theme::ThemeManager::instance().current().colors.outlineVariant).name()));
    return line;
}

QLabel* header(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    const auto& t = kit::theme::ThemeManager::instance().current();
    label->setFont(t.font(kit::theme::TextRole::LabelLarge));
    label->setContentsMargins(16, 12, 16, 4);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(t.colors.primary).name()));
    return label;
}

} // namespace

ChannelSettingsScreen::ChannelSettingsScreen(kit::ProviderContainer& container, RouterSlot router, QString channelId,
                                             QWidget* parent)
    : QWidget(parent), container_(container), router_(std::move(router)), channelId_(std::move(channelId)) {
    // The column holds three faces below the bar: loading, error and the scrollable settings. They
    // have the same stretch, and render makes one of them visible at a time.
    setObjectName(QStringLiteral("dmSettings"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    DmAppBar bar = makeDmAppBar(this, true);
    // Kept because render sets the title itself: it turns from a general text into the channel's
    // name once that is loaded.
    title_ = bar.title;
    connect(bar.back, &QToolButton::clicked, this, [this] { dmPopOr(router_, QStringLiteral("/dm")); });
    column->addWidget(bar.bar);

    loadingFace_ = new QWidget(this);
    loadingFace_->setObjectName(QStringLiteral("dmSettingsLoading"));
    auto* loadingLayout = new QVBoxLayout(loadingFace_);
    auto* ring = new ProgressRing(28, 3, loadingFace_);
    loadingLayout->addWidget(ring, 0, Qt::AlignCenter);
    column->addWidget(loadingFace_, 1);
    errorFace_ = new QLabel(this);
    errorFace_->setObjectName(QStringLiteral("dmSettingsError"));
    errorFace_->setAlignment(Qt::AlignCenter);
    bindText(errorFace_, [](const AppLocalizations& l) { return l.dmError(); });
    column->addWidget(errorFace_, 1);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus); // Tab reaches the settings' controls themselves
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(scroll_, 1);

    // Bound after the three faces exist, because render switches their visibility. The rows carry
    // colours in their own style sheets, so a new theme needs a full render and not just this
    // sheet.
    bindStyle(this, [this, ring](const kit::theme::ThemeData& t) {
        setStyleSheet(QStringLiteral("QWidget#dmSettings, QWidget#dmSettingsContent { background: %1; }")
                          .arg(QColor::fromRgba(t.colors.surface).name()));
        ring->setColor(QColor::fromRgba(t.colors.primary));
        render();
    });
    bindTexts(this, [this](const AppLocalizations&) { render(); });
    const auto again = [this](const auto*, const auto&) { render(); };
    // Names and pictures come from the directory, and the own id decides the title and which
    // member row has no menu. A change in either one therefore builds the rows again.
    directory_ = container_.listen(userDirectoryProvider, again, false);
    userId_ = container_.listen(currentChatUserIdProvider, again, false);

    render();
    kit::startDetached("channel_settings", loadChannel());
}

ChannelSettingsScreen::~ChannelSettingsScreen() = default;

void ChannelSettingsScreen::watchLifecycle() {
    // The chat connection is held while the app is in use: resuming acquires it, pausing or
    // detaching releases it. Other states leave it as it is.
    followLifecycle(this, lifecycle_, [this](AppLifecycleState state) {
        if (state == AppLifecycleState::Resumed)
            connection_.acquire();
        else if (state == AppLifecycleState::Paused || state == AppLifecycleState::Detached)
            connection_.release();
    });
}

void ChannelSettingsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watchLifecycle();
    if (firstShown_)
        return;
    // Just the first showing acquires the connection here; afterwards the lifecycle handler looks
    // after it. The zero timer lets the show event finish first, and with the screen as its
    // context it does not fire once the screen is destroyed.
    firstShown_ = true;
    QTimer::singleShot(0, this, [this] { connection_.acquire(); });
}

// Fetches the channel for the first showing and again after a change or an invitation. loading_ is
// not raised for a reload, so the rows stay visible meanwhile. If a reload fails, the channel held
// before stays on show; the error face appears when there is none.
QCoro::Task<void> ChannelSettingsScreen::loadChannel() {
    const kit::LifeToken token = guard_.token();
    auto api = container_.read(messengerApiProvider);
    try {
        if (!api)
            throw std::runtime_error("not signed in to the messenger");
        const QString id = channelId_;
        auto task = api->getChannel(id);
        ChannelDto channel = co_await std::move(task);
        if (!token)
            co_return;
        channel_ = std::move(channel);
        loading_ = false;
        render();
        // render carries the text in the field over to the new field, so after a load the
        // service's name has to be written in explicitly. A name typed as " Team " and saved thus
        // appears as "Team". The field exists for a group's operator alone, hence the check.
        if (name_)
            name_->setText(channel_->name.value_or(QString()));
    } catch (...) {
        if (!token)
            co_return;
        qWarning().noquote() << "[channel_settings] load failed";
        loading_ = false;
        render();
    }
}

// Records the state as well as applying it, because render replaces the controls and calls this
// again with busy_ at its end. Without that, a theme change during a request would bring back
// enabled buttons.
void ChannelSettingsScreen::setBusy(bool busy) {
    busy_ = busy;
    for (QWidget* control : busyControls_)
        control->setEnabled(!busy);
}

void ChannelSettingsScreen::render() {
    const AppLocalizations& l = currentLocalizations();
    const auto directory = container_.read(userDirectoryProvider);
    const auto me = container_.read(currentChatUserIdProvider);
    // An empty user id is passed on as "no id", so that the name is not worked out against an
    // empty one.
    title_->setText(channel_ ? channelDisplayName(*channel_, me.value_or(QString()).isEmpty() ? std::nullopt : me,
                                                  directory.valueOrNull(), l)
                             : l.dmChannelInfo());
    // The three conditions exclude each other and cover every case, so exactly one face is
    // visible.
    loadingFace_->setVisible(loading_);
    errorFace_->setVisible(!loading_ && !channel_);
    scroll_->setVisible(!loading_ && channel_.has_value());
    if (!channel_)
        return;

    // Keeps what the member has typed when a render comes from a theme, language or directory
    // change. It must be read before the pointer is cleared and the old field is deleted with its
    // content.
    const QString keptName = name_ ? name_->text() : channel_->name.value_or(QString());
    // The list and name_ point into the content that is about to be replaced. Both are emptied now
    // and filled again if the channel still has those rows; name_ stays null otherwise, which
    // rename checks.
    busyControls_.clear();
    name_ = nullptr;
    const auto& t = kit::theme::ThemeManager::instance().current();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("dmSettingsContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    const ChannelDto& channel = *channel_;
    const ChannelSettingsRows rows = channelSettingsRows(channel);

    auto* drawer = makeRow(QStringLiteral("dmDrawerRow"), QStringLiteral("images"), false, true, content);
    drawer->setText(l.dmDrawer() + QStringLiteral("\n") + l.dmDrawerSubtitle());
    drawer->setAccessibleName(l.dmDrawer());
    drawer->setMinimumHeight(60);
    connect(drawer, &QPushButton::clicked, this, [this] {
        // The coroutine takes the router and the route as parameters and captures nothing.
        // Parameters are copied into the coroutine's frame, while captures would vanish with the
        // temporary lambda. The QPointer turns null if the router is destroyed first.
        if (kit::router::Router* r = dmRouter(router_))
            kit::startDetached(
                "channel_settings", [](QPointer<kit::router::Router> r, QString location) -> QCoro::Task<void> {
                    if (r)
                        co_await r->push(location);
                }(QPointer<kit::router::Router>(r), QStringLiteral("/dm/") + channelId_ + QStringLiteral("/drawer")));
    });
    column->addWidget(drawer);
    column->addWidget(divider(content));
    column->addWidget(header(l.dmMembers(), content));

    const QString myId = me.value_or(QString());
    for (const auto& member : channel.members) {
        // A member whose id is not a number, or who is not in the directory, is shown with the
        // bare id as the name and without a picture.
        const auto id = integerId(member.userId);
        const UserListItemDto* entry = id ? UserDirectoryLookup::findById(directory, *id) : nullptr;
        const QString name = entry ? entry->name : member.userId;
        auto* row = new QWidget(content);
        row->setObjectName(QStringLiteral("dmSettingsMember-") + member.userId);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 6, 8, 6);
        line->setSpacing(12);
        line->addWidget(new UserAvatar(container_, name, entry ? entry->profileImage : std::nullopt, 40, std::nullopt,
                                       std::nullopt, row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new QLabel(row);
        title->setTextFormat(Qt::RichText);
        // The label shows rich text so that the role can be smaller and in another colour. Name
        // and role are therefore escaped: a name containing "<b>" appears as typed instead of
        // changing the markup.
        QString html = name.toHtmlEscaped();
        if (entry && entry->roleName && !entry->roleName->isEmpty())
            html += QStringLiteral("&nbsp;&nbsp;<span style=\"font-size:small; color:%1\">%2</span>")
                        .arg(QColor::fromRgba(t.colors.onSurfaceVariant).name(), entry->roleName->toHtmlEscaped());
        title->setText(html);
        texts->addWidget(title);
        if (channel.isGroup() && member.isOperator()) {
            auto* badge = new QLabel(l.dmOperator(), row);
            badge->setObjectName(QStringLiteral("dmOperatorBadge"));
            badge->setFont(t.font(kit::theme::TextRole::LabelSmall));
            badge->setStyleSheet(
                QStringLiteral("background: %1; color: %2; border-radius: 4px; padding: 1px 6px;")
                    .arg(QColor::fromRgba(t.colors.primary).name(), QColor::fromRgba(t.colors.onPrimary).name()));
            texts->addWidget(badge, 0, Qt::AlignLeft);
        }
        line->addLayout(texts, 1);
        // The own row gets no menu: leaving has a row of its own further down, and handing the
        // role to oneself would change nothing.
        if (rows.memberActions && member.userId != myId) {
            // The handler keeps a copy of the id, since member refers into channel_, which a
            // reload replaces.
            const QString userId = member.userId;
            auto* more = dmIconButton(
                QStringLiteral("ellipsis-vertical"), QStringLiteral("dmMemberMore-") + userId,
                [](const AppLocalizations& l) { return l.dmMemberActions(); }, row, true, 20);
            connect(more, &QToolButton::clicked, this, [this, userId] { openMemberSheet(userId); });
            line->addWidget(more);
        }
        column->addWidget(row);
    }
    column->addWidget(divider(content));

    if (rows.nameAndFreeze) {
        column->addWidget(header(l.dmChannelName(), content));
        name_ = new QLineEdit(content);
        name_->setObjectName(QStringLiteral("dmNameField"));
        name_->setAccessibleName(l.dmChannelName());
        name_->setText(keptName);
        auto* nameRow = new QWidget(content);
        auto* nameLayout = new QVBoxLayout(nameRow);
        nameLayout->setContentsMargins(16, 4, 16, 8);
        nameLayout->addWidget(name_);
        auto* save = new QPushButton(l.dmSave(), nameRow);
        save->setObjectName(QStringLiteral("dmSaveName"));
        save->setDefault(true);
        kit::ui::drawFocusRing(save);
        connect(save, &QPushButton::clicked, this, [this] { kit::startDetached("channel_settings", rename()); });
        // Return in the field clicks the button instead of calling rename directly. A disabled
        // button ignores the click, so Return does nothing while another change is running.
        connect(name_, &QLineEdit::returnPressed, save, &QPushButton::click);
        nameLayout->addWidget(save, 0, Qt::AlignRight);
        // The button is locked during a change but the field is not, so typing stays possible.
        busyControls_ << save;
        column->addWidget(nameRow);

        auto* freezeRow = new QWidget(content);
        auto* freezeLayout = new QHBoxLayout(freezeRow);
        freezeLayout->setContentsMargins(16, 8, 16, 8);
        auto* freezeTexts = new QLabel(freezeRow);
        freezeTexts->setWordWrap(true);
        // The text mixes markup with translated wording, so both translations are escaped before
        // they go in.
        freezeTexts->setText(QStringLiteral("%1<br><span style=\"font-size:small; color:%2\">%3</span>")
                                 .arg(l.dmFreeze().toHtmlEscaped(), QColor::fromRgba(t.colors.onSurfaceVariant).name(),
                                      l.dmFreezeSubtitle().toHtmlEscaped()));
        freezeLayout->addWidget(freezeTexts, 1);
        auto* freeze = new kit::ui::ToggleSwitch(freezeRow);
        freeze->setObjectName(QStringLiteral("dmFreezeSwitch"));
        freeze->setAccessibleName(l.dmFreeze());
        freeze->setCheckable(true);
        freeze->setChecked(channel.isFrozen);
        kit::ui::drawFocusRing(freeze, 12);
        // Listens to clicked and not to toggled, because setChecked above would also trigger the
        // latter and building the row would send a request. The value passed is the state after
        // the click, which is the one wanted.
        connect(freeze, &QAbstractButton::clicked, this,
                [this](bool checked) { kit::startDetached("channel_settings", setFrozen(checked)); });
        freezeLayout->addWidget(freeze);
        busyControls_ << freeze;
        column->addWidget(freezeRow);
    }
    if (rows.invite) {
        auto* invite = makeRow(QStringLiteral("dmInviteRow"), QStringLiteral("user-plus"), false, false, content);
        invite->setText(l.dmInviteMembers());
        connect(invite, &QPushButton::clicked, this,
                [this] { kit::startDetached("channel_settings", this->invite()); });
        busyControls_ << invite;
        column->addWidget(invite);
        column->addWidget(divider(content));
    }
    // Leaving is offered in any channel and to any role. Whether an operator has to hand over
    // first is checked in leave, on the click.
    auto* leaveRow = makeRow(QStringLiteral("dmLeaveRow"), QStringLiteral("log-out"), true, false, content);
    leaveRow->setText(l.dmLeaveChannel());
    connect(leaveRow, &QPushButton::clicked, this, [this] { kit::startDetached("channel_settings", leave()); });
    busyControls_ << leaveRow;
    column->addWidget(leaveRow);
    if (rows.deleteChannel) {
        auto* del = makeRow(QStringLiteral("dmDeleteRow"), QStringLiteral("trash-2"), true, false, content);
        del->setText(l.dmDeleteChannel());
        connect(del, &QPushButton::clicked, this, [this] { kit::startDetached("channel_settings", deleteChannel()); });
        busyControls_ << del;
        column->addWidget(del);
    }
    column->addStretch(1);
    // The old content stays until the new one is complete. takeWidget gives up ownership, so the
    // old one is deleted here; on the first render it returns null, and deleting null does
    // nothing.
    delete scroll_->takeWidget();
    scroll_->setWidget(content);
    scroll_->viewport()->setStyleSheet(
        QStringLiteral("background: %1;").arg(QColor::fromRgba(t.colors.surface).name()));
    setBusy(busy_);
}

// Makes one change and returns whether it took effect. An error can be settled in two ways: isGone
// asks whether something was removed, shows asks whether the channel read again has the new value.
// isGone comes first if both are given, and with neither the error counts as a failure. The result
// is also returned when the screen has been destroyed meanwhile.
QCoro::Task<bool> ChannelSettingsScreen::runAction(std::function<QCoro::Task<void>()> call, QString fallback,
                                                   bool reload, std::function<QCoro::Task<bool>()> isGone,
                                                   std::function<bool(const ChannelDto&)> shows) {
    const kit::LifeToken token = guard_.token();
    setBusy(true);
    // The error is stored and dealt with below, because a coroutine cannot wait inside a catch
    // block and settling it needs further requests.
    std::exception_ptr error;
    try {
        // The call is made inside the try, so an exception thrown before the first wait is caught
        // as well.
        auto task = call();
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    bool ok = !error;
    WriteOutcome outcome = ok ? WriteOutcome::saved : WriteOutcome::failed;
    if (error && isGone) {
        // A removal answered "not found" or "already", or whose answer was lost: done when it is gone.
        auto settling = settleRemoval(error, QStringLiteral("channel_settings"), isGone);
        outcome = co_await std::move(settling);
        ok = outcome == WriteOutcome::saved;
    } else if (error && shows) {
        // Unanswered: the channel read again tells whether the change was made, as it would for any other key.
        auto api = container_.read(messengerApiProvider);
        const QString id = channelId_;
        // The reading works on copies of the api and the id and does not touch the screen, which
        // may be destroyed in the meantime.
        std::function<QCoro::Task<ChannelDto>()> read = [api, id]() -> QCoro::Task<ChannelDto> {
            if (!api)
                throw std::runtime_error("not signed in to the messenger");
            auto reading = api->getChannel(id);
            co_return co_await std::move(reading);
        };
        auto settling = settleByReading<ChannelDto>(error, QStringLiteral("channel_settings"), {}, std::move(read),
                                                    std::move(shows));
        ReadBack<ChannelDto> settled = co_await std::move(settling);
        outcome = settled.outcome;
        ok = outcome == WriteOutcome::saved;
        // The channel read while settling is newer than the one held, so it is kept even if the
        // change was not made. setFrozen relies on this when it renders after a failure.
        if (settled.held && token)
            channel_ = std::move(settled.held);
    }
    // An unknown outcome is not a success either, so it also brings up a message, with the outcome
    // deciding the wording.
    if (!ok && token) {
        qWarning().noquote() << "[channel_settings] action failed";
        const AppLocalizations& l = currentLocalizations();
        dmSnack(this, writeFailureText(l, outcome, error, chatErrorMessage(l, error, fallback)));
    }
    if (!token)
        co_return ok;
    // An unknown outcome reloads too, since the change may have been made and the rows should then
    // show it. A plain failure does not reload.
    if (reload && (ok || outcome == WriteOutcome::unknown)) {
        auto again = loadChannel();
        co_await std::move(again);
        if (!token)
            co_return ok;
    }
    // Leaving and deleting move away on success; the controls come back only on failure.
    if (reload || !ok)
        setBusy(false);
    co_return ok;
}

QCoro::Task<void> ChannelSettingsScreen::rename() {
    // name_ is null for members without the name row. An empty name or one of spaces alone is not
    // sent, so a channel's name cannot be cleared here.
    if (!name_ || busy_)
        co_return;
    const QString text = name_->text().trimmed();
    if (text.isEmpty())
        co_return;
    auto api = container_.read(messengerApiProvider);
    const QString id = channelId_;
    // If the answer is lost, the rename counts as done when the channel read again has exactly the
    // trimmed text as its name.
    auto run =
        runAction([api, id, text]() { return api->renameChannel(id, text); }, currentLocalizations().dmRenameFailed(),
                  true, {}, [text](const ChannelDto& channel) { return channel.name == text; });
    co_await std::move(run);
}

QCoro::Task<void> ChannelSettingsScreen::setFrozen(bool frozen) {
    auto api = container_.read(messengerApiProvider);
    const QString id = channelId_;
    // The switch has already moved when this runs. After an unclear error, the change counts as
    // made if the channel read again has the wanted state; on success the reload builds the switch
    // from the service's answer.
    auto run =
        runAction([api, id, frozen]() { return api->setFrozen(id, frozen); }, currentLocalizations().dmFreezeFailed(),
                  true, {}, [frozen](const ChannelDto& channel) { return channel.isFrozen == frozen; });
    const bool ok = co_await std::move(run);
    // A failed change shows the service's state again.
    if (!ok && channel_)
        render();
}

// Asks first and then runs the call. leaves tells whether success ends the member's access to the
// channel: if so, there is nothing to reload and the screen moves to the channel list, otherwise
// it stays and reloads.
QCoro::Task<void> ChannelSettingsScreen::confirmAndRun(kit::ui::ConfirmDialogOptions ask, ChannelCall call,
                                                       QString fallback, bool leaves, ChannelCheck isGone) {
    const kit::LifeToken token = guard_.token();
    auto asking = kit::ui::showConfirmDialog(this, std::move(ask));
    const bool yes = co_await std::move(asking);
    // The screen can be destroyed while the dialog is open, so the token is checked along with the
    // answer before the members below are used.
    if (!token || !yes)
        co_return;
    auto api = container_.read(messengerApiProvider);
    const QString channel = channelId_;
    // Stays empty when no check is given, and runAction then lets an error stand as it is.
    std::function<QCoro::Task<bool>()> gone;
    if (isGone)
        gone = [api, channel, isGone]() { return isGone(*api, channel); };
    auto run = runAction([api, channel, call]() { return call(*api, channel); }, fallback, !leaves, std::move(gone));
    const bool ok = co_await std::move(run);
    // The token is checked before the router is fetched, because router_ belongs to the screen. A
    // failed attempt stays here, with runAction having shown the message and unlocked the
    // controls.
    if (ok && leaves && token)
        if (kit::router::Router* r = dmRouter(router_))
            r->go(QStringLiteral("/dm"));
}

// Shared by kick and promote, which differ in the dialog, the call, the failure text and the check
// afterwards. An id that is not a number ends it before the dialog, because the calls take a
// number.
QCoro::Task<void> ChannelSettingsScreen::changeMember(QString userId, bool makeOperator) {
    const auto id = integerId(userId);
    if (!id)
        co_return;
    const std::int64_t user = *id;
    const AppLocalizations& l = currentLocalizations();
    const kit::ui::ConfirmDialogOptions ask =
        makeOperator
            ? kit::ui::ConfirmDialogOptions{l.dmTransferOperator(), l.dmTransferConfirm(), l.dmTransferOperator(),
                                            l.dmCancel(), false}
            : kit::ui::ConfirmDialogOptions{l.dmRemove(), l.dmRemoveConfirm(), l.dmRemove(), l.dmCancel(), true};
    // Neither change takes the member out of the channel, so the screen stays and reloads. After a
    // handover the reloaded channel decides the rows anew, and those reserved for the operator go
    // with the role.
    auto run = confirmAndRun(
        ask,
        [user, makeOperator](MessengerApi& api, QString channel) {
            return makeOperator ? api.transferOperator(channel, user) : api.kickMember(channel, user);
        },
        makeOperator ? l.dmTransferFailed() : l.dmRemoveFailed(), false,
        [user, makeOperator](MessengerApi& api, QString channel) {
            // Settles an unclear error. Removing user 7 counts as done when 7 is no longer listed,
            // handing over to 7 when 7 is listed as operator.
            return memberSettled(api, std::move(channel), QString::number(user), makeOperator);
        });
    co_await std::move(run);
}

QCoro::Task<void> ChannelSettingsScreen::kick(QString userId) { return changeMember(std::move(userId), false); }

QCoro::Task<void> ChannelSettingsScreen::promote(QString userId) { return changeMember(std::move(userId), true); }

QCoro::Task<void> ChannelSettingsScreen::leave() {
    if (!channel_ || busy_)
        co_return;
    const AppLocalizations& l = currentLocalizations();
    // The notice replaces the confirmation and nothing is sent. The operator first has to hand
    // over the role through a member's sheet.
    if (leaveNeedsHandOver(*channel_)) {
        auto notice = kit::ui::showNoticeDialog(this, l.dmOperatorMustDelegate(), l.dmConfirm());
        co_await std::move(notice);
        co_return;
    }
    // Leaving counts as done if the channel is no longer found, or can still be read but does not
    // list the member. The own id is read now and kept in the check, so that later reading does
    // not need the screen.
    auto run = confirmAndRun(
        {l.dmLeaveChannel(), l.dmLeaveConfirm(), l.dmLeaveChannel(), l.dmCancel(), true},
        [](MessengerApi& api, QString channel) { return api.leaveChannel(channel); }, l.dmLeaveFailed(), true,
        [me = container_.read(currentChatUserIdProvider).value_or(QString())](MessengerApi& api, QString channel) {
            return channelLeft(api, std::move(channel), me);
        });
    co_await std::move(run);
}

QCoro::Task<void> ChannelSettingsScreen::deleteChannel() {
    if (!channel_ || busy_)
        co_return;
    const AppLocalizations& l = currentLocalizations();
    // Passes no user id to the check, so only "not found" counts as deleted. A channel that can
    // still be read exists, whoever its members are.
    auto run = confirmAndRun(
        {l.dmDeleteChannel(), l.dmDeleteConfirm(), l.dmDeleteChannel(), l.dmCancel(), true},
        [](MessengerApi& api, QString channel) { return api.deleteChannel(channel); }, l.dmDeleteFailed(), true,
        [](MessengerApi& api, QString channel) { return channelLeft(api, std::move(channel), std::nullopt); });
    co_await std::move(run);
}

QCoro::Task<void> ChannelSettingsScreen::invite() {
    if (!channel_)
        co_return;
    const kit::LifeToken token = guard_.token();
    // The invite screen receives the present members as a set of numbers. Ids that are not numbers
    // are left out.
    QSet<std::int64_t> members;
    for (const auto& member : channel_->members) {
        if (const auto id = integerId(member.userId))
            members.insert(*id);
    }
    kit::router::Router* r = dmRouter(router_);
    if (!r)
        co_return;
    // The wait lasts until the invite screen returns its result, which may take long enough for
    // this screen to be gone, hence the token check after it.
    auto push = r->push(QStringLiteral("/dm/") + channelId_ + QStringLiteral("/invite"), std::any(members));
    const std::any result = co_await std::move(push);
    if (!token)
        co_return;
    // The pointer form of any_cast gives null for an empty result or another type instead of
    // throwing. Going back without a result therefore just skips the reload, as does a result of
    // false.
    const bool* invited = std::any_cast<bool>(&result);
    if (invited && *invited) {
        auto again = loadChannel();
        co_await std::move(again);
    }
}

void ChannelSettingsScreen::openMemberSheet(const QString& userId) {
    if (!channel_)
        return;
    // The member is looked up again by id, because the channel may have been reloaded since the
    // row was built. If they are no longer listed, no sheet opens. The pointer refers into
    // channel_ and is used only before this method returns.
    const ChannelMemberDto* member = nullptr;
    for (const auto& m : channel_->members) {
        if (m.userId == userId) {
            member = &m;
            break;
        }
    }
    if (!member)
        return;
    const AppLocalizations& l = currentLocalizations();
    const auto& t = kit::theme::ThemeManager::instance().current();
    const auto directory = container_.read(userDirectoryProvider);
    const auto id = integerId(userId);
    const UserListItemDto* entry = id ? UserDirectoryLookup::findById(directory, *id) : nullptr;
    auto* sheet = new kit::ui::BottomSheet(this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 16);
    auto* name = new QLabel(entry ? entry->name : userId, content);
    name->setTextFormat(Qt::PlainText);
    name->setContentsMargins(16, 4, 16, 8);
    name->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(t.colors.onSurfaceVariant).name()));
    column->addWidget(name);
    column->addWidget(divider(content));
    // The handlers check this pointer, because the sheet may already be destroyed when they run.
    QPointer<kit::ui::BottomSheet> guard(sheet);
    // Someone who already is operator cannot be given the role again, so just the removal is
    // offered for them.
    if (!member->isOperator()) {
        auto* transfer =
            makeRow(QStringLiteral("dmSheetTransfer"), QStringLiteral("shield-check"), false, true, content);
        transfer->setText(l.dmTransferOperator());
        // Added after the row's own rules, so that for equal selectors this later colour wins. The
        // rule for the disabled state is more specific and still applies.
        transfer->setStyleSheet(
            transfer->styleSheet() +
            QStringLiteral("QPushButton { color: %1; }").arg(QColor::fromRgba(t.colors.primary).name()));
        // The sheet is closed before promote runs, so that the confirmation does not open on top
        // of it. The removal below keeps the same order.
        connect(transfer, &QPushButton::clicked, this, [this, guard, userId] {
            if (guard)
                guard->finish();
            kit::startDetached("channel_settings", promote(userId));
        });
        column->addWidget(transfer);
    }
    auto* remove = makeRow(QStringLiteral("dmSheetRemove"), QStringLiteral("user-minus"), true, false, content);
    remove->setText(l.dmRemove());
    connect(remove, &QPushButton::clicked, this, [this, guard, userId] {
        if (guard)
            guard->finish();
        kit::startDetached("channel_settings", kick(userId));
    });
    column->addWidget(remove);
    sheet->setContent(content);
    sheet->open();
}

} // namespace vl
