#include "app/screens/dm/member_picker_screen.h"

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
#include "kit/async/detached.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vl {

QList<UserListItemDto> memberPickerCandidates(const UserDirectory& directory, std::optional<std::int64_t> myId,
                                              const QSet<std::int64_t>& hidden) {
    QList<UserListItemDto> out;
    for (auto it = directory.cbegin(); it != directory.cend(); ++it) {
        const UserListItemDto& entry = it.value();
        if ((myId && entry.id == *myId) || hidden.contains(entry.id) || entry.isDeleted)
            continue;
        out.append(entry);
    }
    // Plain code-unit order, no locale rules; the id keeps equal names in a stable order.
    std::sort(out.begin(), out.end(), [](const UserListItemDto& a, const UserListItemDto& b) {
        const int c = QString::compare(a.name, b.name, Qt::CaseSensitive);
        return c != 0 ? c < 0 : a.id < b.id;
    });
    return out;
}

namespace {

// A whole row that toggles: avatar, name, and a check box that mirrors the state.
class PickRow final : public QPushButton {
public:
    PickRow(kit::ProviderContainer& container, const UserListItemDto& entry, QWidget* parent) : QPushButton(parent) {
        setObjectName(QStringLiteral("dmPick-") + QString::number(entry.id));
        setCheckable(true);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(56);
        setAccessibleName(entry.name);
        kit::ui::drawFocusRing(this);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(16, 8, 16, 8);
        line->setSpacing(12);
        auto* avatar = new UserAvatar(container, entry.name, entry.profileImage, 40, std::nullopt, std::nullopt, this);
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(avatar);
        auto* name = new QLabel(entry.name, this);
        name->setTextFormat(Qt::PlainText);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(name, 1);
        box_ = new QCheckBox(this);
        box_->setFocusPolicy(Qt::NoFocus);
        box_->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(box_);
        connect(this, &QPushButton::toggled, box_, &QCheckBox::setChecked);
    }

private:
    QCheckBox* box_;
};

} // namespace

MemberPickerScreen::MemberPickerScreen(kit::ProviderContainer& container, RouterSlot router, MemberPickerMode mode,
                                       std::optional<QString> channelId, QSet<std::int64_t> hiddenIds, QWidget* parent)
    : QWidget(parent),
      container_(container),
      router_(std::move(router)),
      mode_(mode),
      channelId_(std::move(channelId)),
      hidden_(std::move(hiddenIds)) {
    setObjectName(QStringLiteral("dmMemberPicker"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    DmAppBar bar = makeDmAppBar(this, true);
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
    connect(retry, &QPushButton::clicked, this, [this] { container_.notifier(userDirectoryProvider).reload(); });
    errorLayout->addWidget(retry, 0, Qt::AlignCenter);
    errorLayout->addStretch(1);
    faces_->addWidget(error_);

    empty_ = new QLabel(body);
    empty_->setObjectName(QStringLiteral("dmPickerEmpty"));
    static_cast<QLabel*>(empty_)->setAlignment(Qt::AlignCenter);
    bindText(static_cast<QLabel*>(empty_), [](const AppLocalizations& l) { return l.dmNoOtherMembers(); });
    faces_->addWidget(empty_);

    auto* scroll = new QScrollArea(body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listFace_ = scroll;
    auto* inner = new QWidget(scroll);
    inner->setObjectName(QStringLiteral("dmPickerRows"));
    rows_ = new QVBoxLayout(inner);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    rows_->addStretch(1);
    scroll->setWidget(inner);
    faces_->addWidget(scroll);
    column->addWidget(body, 1);

    bindStyle(this, [this, ring, scroll](const kit::theme::ThemeData& t) {
        const QString surface = dmColor(t.colors.surface).name();
        setStyleSheet(QStringLiteral("QWidget#dmMemberPicker, QWidget#dmPickerRows { background: %1; }"
                                     "QPushButton[flat=\"true\"] { border: none; text-align: left; }"
                                     "QPushButton[flat=\"true\"]:checked { background: %2; }")
                          .arg(surface, dmColor(t.colors.secondaryContainer).name()));
        scroll->viewport()->setStyleSheet(QStringLiteral("background: %1;").arg(surface));
        ring->setColor(dmColor(t.colors.primary));
        spinner_->setColor(dmColor(t.colors.primary));
    });

    const auto again = [this](const auto*, const auto&) { rebuild(); };
    directory_ = container_.listen(userDirectoryProvider, again, false);
    auth_ = container_.listen(authControllerProvider, again, false);
    rebuild();
    updateConfirm();
}

MemberPickerScreen::~MemberPickerScreen() = default;

QList<std::int64_t> MemberPickerScreen::candidateIds() const { return shownIds_; }

void MemberPickerScreen::rebuild() {
    const auto directory = container_.read(userDirectoryProvider);
    const UserDirectory* map = directory.valueOrNull();
    if (!map) {
        faces_->setCurrentWidget(directory.hasError() ? error_ : loading_);
        return;
    }
    std::optional<std::int64_t> me;
    const auto auth = container_.read(authControllerProvider);
    if (const AuthState* state = auth.valueOrNull(); state && state->user)
        me = state->user->id;
    const QList<UserListItemDto> candidates = memberPickerCandidates(*map, me, hidden_);
    while (rows_->count() > 1) {
        QLayoutItem* item = rows_->takeAt(0);
        delete item->widget();
        delete item;
    }
    shownIds_.clear();
    int at = 0;
    for (const auto& entry : candidates) {
        auto* row = new PickRow(container_, entry, rows_->parentWidget());
        row->setChecked(selection_.contains(entry.id));
        const std::int64_t id = entry.id;
        connect(row, &QPushButton::clicked, this, [this, id] { toggle(id); });
        rows_->insertWidget(at++, row);
        shownIds_.append(id);
    }
    faces_->setCurrentWidget(candidates.isEmpty() ? empty_ : listFace_);
}

void MemberPickerScreen::toggle(std::int64_t id) {
    if (selection_.contains(id))
        selection_.removeAll(id);
    else
        selection_.append(id);
    if (auto* row = findChild<QPushButton*>(QStringLiteral("dmPick-") + QString::number(id)))
        row->setChecked(selection_.contains(id));
    updateConfirm();
}

void MemberPickerScreen::updateConfirm() {
    confirm_->setVisible(!submitting_);
    spinner_->setVisible(submitting_);
    confirm_->setEnabled(!selection_.isEmpty());
}

QCoro::Task<void> MemberPickerScreen::confirm() {
    if (selection_.isEmpty() || submitting_)
        co_return;
    const kit::LifeToken token = guard_.token();
    submitting_ = true;
    updateConfirm();
    auto api = container_.read(messengerApiProvider);
    const QList<std::int64_t> ids = selection_;
    try {
        if (!api)
            throw std::runtime_error("not signed in to the messenger");
        if (mode_ == MemberPickerMode::create) {
            auto task = api->createChannel(ids);
            const ChannelDto channel = co_await std::move(task);
            if (!token)
                co_return;
            kit::router::Router* r = dmRouter(router_);
            if (r && isWideLayout(this)) {
                r->go(chatSplitLocation(channel.id));
            } else if (r) {
                // The new room takes the picker's place, so going back returns to the list.
                QPointer<kit::router::Router> router(r);
                r->pop();
                kit::startDetached("member_picker",
                                   [](QPointer<kit::router::Router> r, QString location) -> QCoro::Task<void> {
                                       if (r)
                                           co_await r->push(location);
                                   }(router, QStringLiteral("/dm/") + channel.id));
            }
            co_return;
        }
        const QString channelId = channelId_.value_or(QString());
        auto task = api->inviteMembers(channelId, ids);
        co_await std::move(task);
        if (!token)
            co_return;
        if (kit::router::Router* r = dmRouter(router_))
            r->pop(std::any(true));
        co_return;
    } catch (...) {
        if (!token)
            co_return;
        const std::exception_ptr error = std::current_exception();
        const AppLocalizations& l = currentLocalizations();
        QString text;
        if (mode_ == MemberPickerMode::create)
            text = l.dmCreateFailed();
        else
            text = chatErrorCode(error) == QStringLiteral("CHANNEL_FROZEN_INVITE") ? l.dmInviteFrozen()
                                                                                   : l.dmInviteFailed();
        dmSnack(this, text);
        qWarning().noquote() << "[member_picker] confirm failed";
    }
    if (!token)
        co_return;
    submitting_ = false;
    updateConfirm();
}

} // namespace vl
