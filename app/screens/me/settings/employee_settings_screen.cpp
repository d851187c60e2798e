#include "app/screens/me/settings/employee_settings_screen.h"

#include "app/config/app_config.h"
#include "app/l10n/bind_text.h"
#include "app/screens/me/me_screen.h"
#include "app/screens/me/settings/settings_ui.h"
#include "app/auth/auth_controller.h"
#include "app/theme/bind_style.h"
#include "app/widgets/pull_to_refresh.h"
#include "kit/async/clock.h"
#include "kit/async/detached.h"
#include "kit/http/uri_encoding.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace vl {

namespace {

QString css(const QColor& color) { return color.name(QColor::HexArgb); }

QColor withAlpha(QRgb rgb, qreal alpha) {
    QColor color = QColor::fromRgba(rgb);
    color.setAlphaF(alpha);
    return color;
}

QPixmap iconPixmap(const char* name, QRgb color, int size, qreal dpr) {
    return kit::ui::IconFont::instance().pixmap(QString::fromLatin1(name), size, QColor::fromRgba(color), dpr);
}

} // namespace

QString buildInviteUrl(const std::optional<QString>& companyId) {
    if (!companyId || companyId->isEmpty())
        return {};
    return webBaseUrl() + QStringLiteral("/register?tenant=") +
           QString::fromLatin1(kit::http::encodeComponent(*companyId));
}

// --- copy button

InviteCopyButton::InviteCopyButton(QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("inviteCopyButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    kit::ui::drawFocusRing(this);
    connect(this, &QPushButton::clicked, this, [this] { kit::startDetached("employee", copy()); });
    bindTexts(this, [this](const AppLocalizations&) { restyle(); });
    bindStyle(this, [this](const kit::theme::ThemeData&) { restyle(); });
}

void InviteCopyButton::setUrl(const QString& url) {
    url_ = url;
    setEnabled(!url_.isEmpty());
}

QCoro::Task<void> InviteCopyButton::copy() {
    if (url_.isEmpty())
        co_return;
    const kit::LifeToken alive = guard_.token();
    QGuiApplication::clipboard()->setText(url_, QClipboard::Clipboard);
    copied_ = true;
    restyle();
    co_await kit::defaultClock().delay(2000);
    if (!alive)
        co_return;
    copied_ = false;
    restyle();
}

void InviteCopyButton::restyle() {
    const auto& theme = kit::theme::ThemeManager::instance().current();
    const auto& l = currentLocalizations();
    setText(copied_ ? l.cfgCopied() : l.cfgCopy());
    setAccessibleName(text());
    const QRgb ink = copied_ ? qRgb(255, 255, 255) : theme.colors.onPrimary;
    setIcon(kit::ui::IconFont::instance().icon(copied_ ? QStringLiteral("check") : QStringLiteral("copy"),
                                               QColor::fromRgba(ink), 14));
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px;"
                                 " padding: 6px 10px; font-size: 12px; }"
                                 "QPushButton:disabled { background: %3; color: %4; }")
                      .arg(copied_ ? QStringLiteral("#166534") : QColor::fromRgba(theme.colors.primary).name(),
                           QColor::fromRgba(ink).name(), css(withAlpha(theme.colors.onSurface, 0.12)),
                           css(withAlpha(theme.colors.onSurface, 0.38))));
}

// --- invite card

InviteLinkCard::InviteLinkCard(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("inviteLinkCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setFixedSize(18, 18);
    head->addWidget(icon);
    auto* title = settings::makeText(QStringLiteral("inviteLinkTitle"), "titleMedium", "onSurface", this, 0, 600);
    bindText(title, [](const AppLocalizations& l) { return l.cfgInviteLink(); });
    head->addWidget(title, 1);
    layout->addLayout(head);
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("inviteLinkBox"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 6, 6, 6);
    row->setSpacing(8);
    text_ = kit::ui::makePlainLabel({}, box);
    text_->setObjectName(QStringLiteral("inviteLinkUrl"));
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(text_, 1);
    copy_ = new InviteCopyButton(box);
    row->addWidget(copy_);
    layout->addWidget(box);
    bindStyle(this, [this, icon, box](const kit::theme::ThemeData& theme) {
        setStyleSheet(
            QStringLiteral("QFrame#inviteLinkCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                .arg(QColor::fromRgba(theme.colors.surface).name(),
                     QColor::fromRgba(theme.colors.outlineVariant).name()));
        box->setStyleSheet(QStringLiteral("QFrame#inviteLinkBox { background: %1; border-radius: 8px; }")
                               .arg(QColor::fromRgba(theme.colors.surfaceContainerHigh).name()));
        icon->setPixmap(iconPixmap("link", theme.colors.primary, 18, icon->devicePixelRatioF()));
        present();
    });
    bindTexts(this, [this](const AppLocalizations&) { present(); });
}

void InviteLinkCard::setUrl(const QString& url) {
    url_ = url;
    copy_->setUrl(url);
    present();
}

void InviteLinkCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    present();
}

QString InviteLinkCard::shownText() const { return url_.isEmpty() ? currentLocalizations().cfgInviteLoading() : url_; }

void InviteLinkCard::present() {
    const auto& theme = kit::theme::ThemeManager::instance().current();
    // One line, cut with an ellipsis.
    const QString shown = shownText();
    text_->setText(text_->fontMetrics().elidedText(shown, Qt::ElideRight, std::max(60, text_->width())));
    text_->setToolTip(url_);
    text_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px;")
            .arg(QColor::fromRgba(url_.isEmpty() ? theme.colors.outline : theme.colors.onSurface).name()));
}

// --- segment bar

EmployeeSegmentBar::EmployeeSegmentBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("employeeSegmentBar"));
    setFixedHeight(40);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    static const char* names[3] = {"pending", "approved", "rejected"};
    for (int i = 0; i < 3; ++i) {
        auto* tab = new QPushButton(this);
        tab->setObjectName(QStringLiteral("segmentTab-") + QLatin1String(names[i]));
        tab->setCursor(Qt::PointingHandCursor);
        tab->setFocusPolicy(Qt::StrongFocus);
        tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        kit::ui::drawFocusRing(tab, 8);
        auto* inner = new QHBoxLayout(tab);
        inner->setContentsMargins(6, 0, 6, 0);
        inner->setSpacing(6);
        inner->addStretch(1);
        labels_[i] = kit::ui::makePlainLabel({}, tab);
        labels_[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        inner->addWidget(labels_[i], 0, Qt::AlignVCenter);
        counts_[i] = kit::ui::makePlainLabel(QStringLiteral("0"), tab);
        counts_[i]->setObjectName(QStringLiteral("segmentCount-") + QLatin1String(names[i]));
        counts_[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        counts_[i]->setAlignment(Qt::AlignCenter);
        counts_[i]->setMinimumWidth(20);
        counts_[i]->setFixedHeight(18);
        inner->addWidget(counts_[i], 0, Qt::AlignVCenter);
        inner->addStretch(1);
        tabs_[i] = tab;
        layout->addWidget(tab, 1);
        connect(tab, &QPushButton::clicked, this, [this, i] { emit segmentChosen(EmployeeSegment(i)); });
    }
    bindTexts(this, [this](const AppLocalizations& l) {
        labels_[0]->setText(l.cfgPending());
        labels_[1]->setText(l.cfgApproved());
        labels_[2]->setText(l.cfgRejected());
        for (int i = 0; i < 3; ++i)
            tabs_[i]->setAccessibleName(labels_[i]->text() + QStringLiteral(" ") + counts_[i]->text());
    });
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(150);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        fade_ = value.toReal();
        restyle();
    });
    bindStyle(this, [this](const kit::theme::ThemeData&) { restyle(); });
}

void EmployeeSegmentBar::setState(EmployeeSegment segment, int pending, int approved, int rejected) {
    const int values[3] = {pending, approved, rejected};
    for (int i = 0; i < 3; ++i) {
        counts_[i]->setText(QString::number(values[i]));
        tabs_[i]->setAccessibleName(labels_[i]->text() + QStringLiteral(" ") + counts_[i]->text());
    }
    if (segment != segment_) {
        segment_ = segment;
        // The selection fades in over 150 ms; tests and start-up see the end state at once.
        if (isVisible()) {
            animation_->stop();
            animation_->start();
        }
    }
    restyle();
}

void EmployeeSegmentBar::restyle() {
    const auto& theme = kit::theme::ThemeManager::instance().current();
    const auto& c = theme.colors;
    const bool dark = theme.isDark();
    struct Tint {
        QColor background;
        QColor ink;
    };
    const Tint tints[3] = {
        dark ? Tint{withAlpha(qRgb(0xF5, 0x9E, 0x0B), 0.18), QColor(0xFB, 0xBF, 0x24)}
             : Tint{QColor(0xFE, 0xF3, 0xC7), QColor(0x92, 0x40, 0x0E)},
        dark ? Tint{withAlpha(qRgb(0x22, 0xC5, 0x5E), 0.18), QColor(0x4A, 0xDE, 0x80)}
             : Tint{QColor(0xDC, 0xFC, 0xE7), QColor(0x16, 0x65, 0x34)},
        dark ? Tint{withAlpha(qRgb(0xEF, 0x44, 0x44), 0.18), QColor(0xF8, 0x71, 0x71)}
             : Tint{QColor(0xFE, 0xE2, 0xE2), QColor(0x99, 0x1B, 0x1B)},
    };
    for (int i = 0; i < 3; ++i) {
        const bool selected = int(segment_) == i;
        QColor background = selected ? QColor::fromRgba(c.primary) : QColor(Qt::transparent);
        if (selected)
            background.setAlphaF(fade_);
        tabs_[i]->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; border: none; border-radius: 8px; }").arg(css(background)));
        labels_[i]->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600;")
                                      .arg(QColor::fromRgba(selected ? c.onPrimary : c.outline).name()));
        counts_[i]->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 0 6px;"
                                                 " font-size: 11px; font-weight: 600;")
                                      .arg(css(selected ? withAlpha(c.onPrimary, 0.25) : tints[i].background),
                                           (selected ? QColor::fromRgba(c.onPrimary) : tints[i].ink).name()));
    }
}

// --- the screen

EmployeeSettingsScreen::EmployeeSettingsScreen(kit::ProviderContainer& container, std::function<void()> back,
                                               QWidget* parent)
    : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("employeeSettingsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new settings::SettingsPage(
        QStringLiteral("employees"), [](const AppLocalizations& l) { return l.cfgUserManagement(); }, std::move(back),
        this);
    layout->addWidget(page);
    auto refresh = [this] {
        kit::startDetached("employee", container_.notifier(employeeControllerProvider).refresh());
    };

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("employeeContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(12);
    column->addWidget(settings::makeNotice(
        QStringLiteral("employeeViewOnlyNotice"), [](const AppLocalizations& l) { return l.cfgUsersViewOnly(); },
        content));
    invite_ = new InviteLinkCard(content);
    column->addWidget(invite_);
    segments_ = new EmployeeSegmentBar(content);
    column->addWidget(segments_);
    connect(segments_, &EmployeeSegmentBar::segmentChosen, this,
            [this](EmployeeSegment segment) { container_.notifier(employeeControllerProvider).setSegment(segment); });
    listHost_ = new QWidget(content);
    listHost_->setObjectName(QStringLiteral("employeeList"));
    list_ = new QVBoxLayout(listHost_);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(8);
    column->addWidget(listHost_);
    empty_ = settings::makeText(QStringLiteral("employeeEmpty"), "bodyMedium", "outline", content, 14);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setMinimumHeight(120);
    column->addWidget(empty_);
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    auto* pull =
        new PullToRefresh(scroll, [this] { return container_.notifier(employeeControllerProvider).refresh(); });
    status_ = new settings::StatusStack(QStringLiteral("employees"), pull, refresh, page);
    page->body()->addWidget(status_);

    employees_ = container_.listen(
        employeeControllerProvider,
        [this](const kit::AsyncValue<EmployeeState>*, const kit::AsyncValue<EmployeeState>&) { present(); }, false);
    session_ = container_.listen(
        authControllerProvider,
        [this](const kit::AsyncValue<AuthState>*, const kit::AsyncValue<AuthState>&) { present(); }, false);
    bindTexts(this, [this](const AppLocalizations&) { present(); });
}

EmployeeSettingsScreen::~EmployeeSettingsScreen() = default;

void EmployeeSettingsScreen::present() {
    AuthState session;
    try {
        const auto auth = container_.read(authControllerProvider);
        if (const AuthState* state = auth.valueOrNull())
            session = *state;
    } catch (...) {}
    invite_->setUrl(buildInviteUrl(session.companyId));
    const LeaderTitlesDto titles = session.account ? session.account->titles : LeaderTitlesDto{};

    kit::AsyncValue<EmployeeState> value;
    try {
        value = container_.read(employeeControllerProvider);
    } catch (...) {
        value = kit::AsyncValue<EmployeeState>::error(std::current_exception());
    }
    const auto& l = currentLocalizations();
    if (value.isLoading()) {
        status_->showLoading();
        return;
    }
    if (value.hasError()) {
        qWarning().noquote() << "[employee] load failure:" << value.errorText();
        status_->showError(l.cfgUsersLoadFailed());
        return;
    }
    const EmployeeState& state = value.value();
    segments_->setState(state.segment, state.pendingCount(), state.approvedCount(), state.rejectedCount());
    while (QLayoutItem* item = list_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    int shown = 0;
    switch (state.segment) {
    case EmployeeSegment::pending:
        for (const auto& user : state.pendingUsers)
            list_->addWidget(userRow(user, nullptr, titles)), ++shown;
        empty_->setText(l.cfgNoPendingUsers());
        break;
    case EmployeeSegment::approved:
        for (const auto& user : state.approvedUsers)
            list_->addWidget(userRow(user, &user, titles)), ++shown;
        empty_->setText(l.cfgNoApprovedUsers());
        break;
    case EmployeeSegment::rejected:
        for (const auto& user : state.rejectedUsers)
            list_->addWidget(userRow(user, nullptr, titles)), ++shown;
        empty_->setText(l.cfgNoRejectedUsers());
        break;
    }
    listHost_->setVisible(shown > 0);
    empty_->setVisible(shown == 0);
    status_->showData();
}

QWidget* EmployeeSettingsScreen::userRow(const EmployeeDto& user, const ApprovedEmployeeDto* approved,
                                         const LeaderTitlesDto& titles) {
    QFrame* card = settings::makeCard(QStringLiteral("employeeRow"), listHost_, 12, {12, 10, 12, 10});
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    static_cast<QVBoxLayout*>(card->layout())->addLayout(row);
    auto* avatar = new QLabel(card);
    avatar->setObjectName(QStringLiteral("employeeAvatar"));
    avatar->setFixedSize(40, 40);
    avatar->setAlignment(Qt::AlignCenter);
    bindStyle(avatar, [avatar](const kit::theme::ThemeData& theme) {
        avatar->setStyleSheet(QStringLiteral("background: %1; border-radius: 20px;")
                                  .arg(theme.isDark() ? QStringLiteral("#0C4A6E") : QStringLiteral("#E0F2FE")));
        avatar->setPixmap(kit::ui::IconFont::instance().pixmap(
            QStringLiteral("user"), 20, theme.isDark() ? QColor(0x7D, 0xD3, 0xFC) : QColor(0x02, 0x84, 0xC7),
            avatar->devicePixelRatioF()));
    });
    row->addWidget(avatar, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = settings::makeText(QStringLiteral("employeeName"), "bodyMedium", "onSurface", card, 14, 600);
    name->setWordWrap(false);
    name->setText(user.name);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(name);
    auto* email = settings::makeText(QStringLiteral("employeeEmail"), "bodySmall", "outline", card, 12);
    email->setWordWrap(false);
    email->setText(user.email);
    email->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(email);
    if (!user.phone.isEmpty()) {
        auto* phone = settings::makeText(QStringLiteral("employeePhone"), "bodySmall", "outline", card, 12);
        phone->setText(user.phone);
        texts->addWidget(phone);
    }
    const auto& l = currentLocalizations();
    if (approved && (approved->isOwner || approved->isDeputy)) {
        auto* badgeRow = new QHBoxLayout;
        badgeRow->setSpacing(4);
        auto* icon = new QLabel(card);
        icon->setFixedSize(14, 14);
        const bool owner = approved->isOwner;
        bindStyle(icon, [icon, owner](const kit::theme::ThemeData& theme) {
            icon->setPixmap(
                iconPixmap(owner ? "badge-check" : "shield", theme.colors.primary, 14, icon->devicePixelRatioF()));
        });
        badgeRow->addWidget(icon);
        auto* badge =
            settings::makeText(QStringLiteral("employee-leader-badge"), "bodySmall", "primary", card, 12, 600);
        badge->setText(leaderTitle(l, owner ? titles.owner : titles.deputy));
        badgeRow->addWidget(badge, 1);
        texts->addLayout(badgeRow);
    } else if (approved && approved->roleName && !approved->roleName->isEmpty()) {
        auto* role = settings::makeText(QStringLiteral("employeeRole"), "bodySmall", "outline", card, 12);
        role->setText(l.cfgPermissionGroupLine(*approved->roleName));
        texts->addWidget(role);
    }
    row->addLayout(texts, 1);
    if (approved) {
        auto* status = settings::makeText(QStringLiteral("employeeStatus"), "bodySmall", "outline", card, 12, 600);
        status->setWordWrap(false);
        status->setText(approved->isActive ? l.cfgActive() : l.cfgInactive());
        if (approved->isActive)
            status->setStyleSheet(QStringLiteral("color: #16A34A; font-size: 12px; font-weight: 600;"));
        row->addWidget(status, 0, Qt::AlignTop);
    }
    return card;
}

} // namespace vl
