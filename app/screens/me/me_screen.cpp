/*
 * Shows the member's profile page and asks the log-out question. MeScreen listens to the auth
 * provider, and present() picks one of three stacked pages: progress, error or content.
 * showContent() rebuilds the whole content page when the user, the account or the unconfirmed
 * fields differ from those last shown. The menu comes from meMenuEntries(), which filters by
 * permission and leadership, and its rows only ask navigation_ to push a route.
 * showLogoutConfirmDialog() works apart from the screen: it asks, logs out and then calls the
 * navigation callback it was given.
 */
#include "app/screens/me/me_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/me/avatar_view.h"
#include "app/screens/me/me_ui.h"
#include "app/auth/auth_controller.h"
#include "app/meeting_note/sign_out_guard.h"
#include "app/theme/bind_style.h"
#include "app/widgets/busy_page.h"
#include "app/widgets/elided_label.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace vl {

namespace {

constexpr int kBandHeight = 112;
constexpr int kAvatarDiameter = 88;

// Looked up as they stand in user.permissions by meMenuEntries().
const QString kPermissionManage = QStringLiteral("permission_manage");
const QString kSettingsEdit = QStringLiteral("settings_edit");

// The glyph is drawn inside the style binding, so its colour follows the theme. The size is in
// logical pixels; the device ratio is passed along to keep the pixmap sharp on dense screens.
QLabel* iconLabel(const char* name, QWidget* parent, int size = 16) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    const QString icon = QString::fromLatin1(name);
    bindStyle(label, [label, icon, size](const kit::theme::ThemeData& theme) {
        label->setPixmap(kit::ui::IconFont::instance().pixmap(
            icon, size, QColor::fromRgba(theme.colors.onSurfaceVariant), label->devicePixelRatioF()));
    });
    return label;
}

// Asks for its whole text and gives way down to nothing, so a wider window shows more of it again.
class ContactLabel final : public ElidedLabel {
public:
    using ElidedLabel::ElidedLabel;
    // Measures the full text and not the shown one: a label that has been cut would otherwise ask
    // only for its cut width and never grow back.
    QSize sizeHint() const override {
        // Eliding measures with fractional advances: round up so the whole text always fits its own hint.
        const QMargins margins = contentsMargins();
        // An advance of 120.3 becomes 121 by rounding up and 122 with the spare pixel, before the
        // margins are added.
        const int text = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(fullText()))) + 1;
        return {text + margins.left() + margins.right() + 2 * margin(), ElidedLabel::sizeHint().height()};
    }
};

// An icon and a text side by side, muted.
QWidget* infoItem(const char* objectName, const char* icon, const QString& text, QWidget* parent) {
    auto* item = new QWidget(parent);
    item->setObjectName(QString::fromLatin1(objectName));
    auto* layout = new QHBoxLayout(item);
    // The 12 on the right keeps this item apart from the next one in the same row.
    layout->setContentsMargins(0, 0, 12, 0);
    layout->setSpacing(6);
    layout->addWidget(iconLabel(icon, item));
    // A long address is cut with an ellipsis, never clipped; the whole of it stays in the tooltip.
    auto* label = new ContactLabel(item);
    // The text is account data, so it is shown as it stands and not read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFullText(text);
    label->setObjectName(QString::fromLatin1(objectName) + QStringLiteral("Text"));
    label->setProperty("textRole", "bodyMedium");
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label);
    return item;
}

// The leader badge: its own icon and colours for the owner (sky) and the deputy (amber).
QWidget* leaderBadge(bool owner, const std::optional<QString>& title, QWidget* parent) {
    auto* badge = new QFrame(parent);
    badge->setObjectName(owner ? QStringLiteral("meOwnerBadge") : QStringLiteral("meDeputyBadge"));
    auto* layout = new QHBoxLayout(badge);
    layout->setContentsMargins(8, 2, 10, 2);
    layout->setSpacing(4);
    auto* icon = new QLabel(badge);
    icon->setFixedSize(14, 14);
    auto* text = kit::ui::makePlainLabel({}, badge);
    text->setObjectName(badge->objectName() + QStringLiteral("Text"));
    text->setProperty("textRole", "labelSmall");
    layout->addWidget(icon);
    layout->addWidget(text);
    // On the dark theme the same hues turn around: a light ink on a deep fill.
    bindStyle(badge, [badge, icon, owner](const kit::theme::ThemeData& t) {
        const bool dark = t.isDark();
        const QColor ink = owner ? QColor(dark ? 0x7DD3FC : 0x0369A1) : QColor(dark ? 0xFCD34D : 0xB45309);
        const QColor fill = owner ? QColor(dark ? 0x0C4A6E : 0xE0F2FE) : QColor(dark ? 0x78350F : 0xFEF3C7);
        // The selector with the object name keeps the fill and the round corners on the badge
        // itself, while the icon and the text inside take the ink and stay transparent.
        badge->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 10px; } QLabel { color: %3; "
                                            "background: transparent; font-weight: 600; }")
                                 .arg(badge->objectName(), fill.name(), ink.name()));
        icon->setPixmap(kit::ui::IconFont::instance().pixmap(
            owner ? QStringLiteral("badge-check") : QStringLiteral("shield"), 14, ink, badge->devicePixelRatioF()));
    });
    // Bound rather than set once, because a blank title falls back to a word that depends on the
    // language.
    bindText(text, [title](const AppLocalizations& l) { return leaderTitle(l, title); });
    return badge;
}

// A full-width menu row: icon in a round tinted box, title and subtitle, chevron.
class MenuRow : public QAbstractButton {
public:
    MenuRow(const MeMenuEntry& entry, QWidget* parent) : QAbstractButton(parent), entry_(entry) {
        setObjectName(QStringLiteral("meMenu-") + entry.key);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumHeight(64);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // paintEvent() draws the texts itself, so they are cached here and followed by update().
        // The button text and the accessible name and description are set besides, since painted
        // text cannot be read by assistive tools.
        bindTexts(this, [this](const AppLocalizations& l) {
            title_ = entry_.title(l);
            subtitle_ = entry_.subtitle ? entry_.subtitle(l) : QString();
            setText(title_);
            setAccessibleName(title_);
            setAccessibleDescription(subtitle_);
            setProperty("subtitle", subtitle_);
            update();
        });
        // The colours are read from the theme while painting, so a new theme needs no more than a
        // repaint.
        bindStyle(this, [this](const kit::theme::ThemeData&) { update(); });
        focusRing_ = new kit::ui::FocusRing(this);
    }
    QSize sizeHint() const override { return {320, 64}; }

protected:
    // Paints from back to front: hover fill, separator, icon box, texts, chevron, focus outline.
    // At a height of 64 the 36-pixel box starts at y = (64 - 36) / 2 = 14 and spans x from 16 to
    // 52, so the text begins at 52 + 14 = 66.
    void paintEvent(QPaintEvent*) override {
        const auto& c = kit::theme::ThemeManager::instance().current().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown() || underMouse())
            p.fillRect(rect(), QColor::fromRgba(c.surfaceContainerHigh));
        p.setPen(QPen(QColor::fromRgba(c.outlineVariant), 1));
        // At y = 0.5 the 1-pixel pen covers exactly the top pixel row; at 0 antialiasing would
        // spread it over the edge.
        p.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
        const QRectF box(16, (height() - 36) / 2.0, 36, 36);
        QColor tint = QColor::fromRgba(c.primary);
        tint.setAlphaF(0.12);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawEllipse(box);
        const QPixmap glyph = kit::ui::IconFont::instance().pixmap(QString::fromLatin1(entry_.icon), 18,
                                                                   QColor::fromRgba(c.primary), devicePixelRatioF());
        // The glyph is 18 pixels wide and high, so half of it, 9, is taken off the centre of the
        // box.
        p.drawPixmap(QPointF(box.center().x() - 9, box.center().y() - 9), glyph);
        const qreal textLeft = box.right() + 14;
        // The chevron is drawn from width - 34, which leaves 10 pixels between it and the end of
        // the text.
        const qreal textRight = width() - 44;
        QFont titleFont = font();
        titleFont.setPixelSize(15);
        titleFont.setWeight(QFont::DemiBold);
        QFont subFont = font();
        subFont.setPixelSize(12);
        p.setPen(QColor::fromRgba(c.onSurface));
        p.setFont(titleFont);
        // Without a subtitle the title is centred in the full height. With one, at a height of 64,
        // it sits on the bottom of a box ending at 32 + 2 = 34, and the subtitle hangs from 32 + 4
        // = 36.
        const QRectF titleRect(textLeft, 0, textRight - textLeft, subtitle_.isEmpty() ? height() : height() / 2.0 + 2);
        p.drawText(titleRect, (subtitle_.isEmpty() ? Qt::AlignVCenter : Qt::AlignBottom) | Qt::AlignLeft,
                   QFontMetrics(titleFont).elidedText(title_, Qt::ElideRight, int(titleRect.width())));
        if (!subtitle_.isEmpty()) {
            p.setFont(subFont);
            p.setPen(QColor::fromRgba(c.onSurfaceVariant));
            const QRectF subRect(textLeft, height() / 2.0 + 4, textRight - textLeft, height() / 2.0 - 4);
            p.drawText(subRect, Qt::AlignTop | Qt::AlignLeft,
                       QFontMetrics(subFont).elidedText(subtitle_, Qt::ElideRight, int(subRect.width())));
        }
        const QPixmap chevron = kit::ui::IconFont::instance().pixmap(
            QStringLiteral("chevron-right"), 18, QColor::fromRgba(c.onSurfaceVariant), devicePixelRatioF());
        p.drawPixmap(QPointF(width() - 34, (height() - 18) / 2.0), chevron);
        // Inset by 2, so that the 2-pixel pen stays inside the row and is not cut at its edges.
        if (focusRing_->isVisible()) {
            p.setPen(QPen(QColor::fromRgba(c.primary), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
        }
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Enter opens the row as Space does.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    // The fill depends on underMouse(), so both entering and leaving must ask for a repaint.
    void enterEvent(QEnterEvent* event) override {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    // A copy, because the list from meMenuEntries() is gone once the menu is built while the row
    // goes on using its title and icon.
    MeMenuEntry entry_;
    QString title_;
    QString subtitle_;
    kit::ui::FocusRing* focusRing_;
};

} // namespace

// A missing title and one made of blanks both give the localized admin word; "  Head " gives
// "Head".
QString leaderTitle(const AppLocalizations& l10n, const std::optional<QString>& title) {
    const QString trimmed = title.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? l10n.meAdmin() : trimmed;
}

// Returns the rows in the order shown. Account and notifications are there for everyone,
// permission and user forms need their own permission or leadership, and the employee row depends
// on canManageUsersIn() alone. A member for whom none of these tests holds gets two rows.
std::vector<MeMenuEntry> meMenuEntries(const UserInfoDto& user, const AccountInfoDto& account) {
    const bool leader = UserLeadership::isLeaderIn(user, &account);
    // Copied for the subtitle below, which is called again after user may have gone.
    const QString email = user.email;
    std::vector<MeMenuEntry> rows;
    rows.push_back({QStringLiteral("account"), QStringLiteral("/me/settings/account"), "user",
                    [](const AppLocalizations& l) { return l.meAccountInfo(); },
                    [email](const AppLocalizations&) { return email; }});
    rows.push_back({QStringLiteral("notifications"), QStringLiteral("/me/settings/notification"), "bell",
                    [](const AppLocalizations& l) { return l.meNotifications(); },
                    [](const AppLocalizations& l) { return l.meNotificationsSubtitle(); }});
    if (user.permissions.contains(kPermissionManage) || leader)
        rows.push_back({QStringLiteral("permission"), QStringLiteral("/me/settings/permission"), "shield",
                        [](const AppLocalizations& l) { return l.mePermissionManagement(); },
                        [](const AppLocalizations& l) { return l.mePermissionSubtitle(); }});
    if (UserLeadership::canManageUsersIn(user, &account))
        rows.push_back({QStringLiteral("employee"), QStringLiteral("/me/settings/employee"), "users",
                        [](const AppLocalizations& l) { return l.meUserManagement(); },
                        [](const AppLocalizations& l) { return l.meUserManagementSubtitle(); }});
    if (user.permissions.contains(kSettingsEdit) || leader)
        rows.push_back({QStringLiteral("userForms"), QStringLiteral("/me/settings/user-forms"), "sliders-horizontal",
                        [](const AppLocalizations& l) { return l.meUserSettings(); },
                        [](const AppLocalizations& l) { return l.meUserSettingsSubtitle(); }});
    return rows;
}

// Prepares the progress and error pages and an empty scroll area; the content itself is first
// built when present() finds a signed-in member.
MeScreen::MeScreen(kit::ProviderContainer& container, MeNavigation navigation, QWidget* parent)
    : QWidget(parent), container_(container), navigation_(std::move(navigation)) {
    setObjectName(QStringLiteral("meScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);

    loading_ = makeBusyPage(QStringLiteral("meLoading"), 28, stack_);
    stack_->addWidget(loading_);

    error_ = kit::ui::makePlainLabel({}, stack_);
    error_->setObjectName(QStringLiteral("meError"));
    error_->setAlignment(Qt::AlignCenter);
    bindText(error_, [](const AppLocalizations& l) { return l.meLoadError(); });
    stack_->addWidget(error_);

    scroll_ = me::makePageScroll(stack_, QStringLiteral("meContent"));
    stack_->addWidget(scroll_);

    // The listener ignores the values it is given and lets present() read the provider, so the
    // first display, called by hand below, and the later ones take the same path.
    subscription_ = container_.listen(
        authControllerProvider,
        [this](const kit::AsyncValue<AuthState>*, const kit::AsyncValue<AuthState>&) { present(); }, false);
    present();
}

MeScreen::~MeScreen() = default;

// Chooses the page for the current auth state. An exception from the read is turned into an error
// value, so a failed read and a failed load are treated alike.
void MeScreen::present() {
    kit::AsyncValue<AuthState> value;
    try {
        value = container_.read(authControllerProvider);
    } catch (...) {
        value = kit::AsyncValue<AuthState>::error(std::current_exception());
    }
    // A reload keeps showing the member it had; only a first load shows progress.
    const AuthState* state = value.hasError() ? nullptr : value.valueOrNull();
    // An error that is being loaded again does not stop here: state is null for it, so the
    // progress page is shown instead.
    if (value.hasError() && !value.isLoading()) {
        stack_->setCurrentWidget(error_);
        return;
    }
    // While signing out there is no member to show: progress, never an empty card.
    if (!state || !state->isAuthenticated || !state->user || !state->account) {
        stack_->setCurrentWidget(loading_);
        return;
    }
    showContent(*state);
}

void MeScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A change still in doubt is read again whenever the member comes to look at it.
    container_.notifier(authControllerProvider).confirmProfile();
}

// Needs user and account to be set, as present() has checked. Equal data leaves the page alone, so
// its scroll position and focus are not disturbed. Coming back from the progress or error page
// rebuilds even with equal data, because scroll_ is not the current widget then.
void MeScreen::showContent(const AuthState& state) {
    const UserInfoDto& user = *state.user;
    const AccountInfoDto& account = *state.account;
    if (content_ && shownUser_ == user && shownAccount_ == account && shownUnconfirmed_ == state.unconfirmed &&
        stack_->currentWidget() == scroll_)
        return;
    shownUser_ = user;
    shownAccount_ = account;
    shownUnconfirmed_ = state.unconfirmed;
    // Read before the page is replaced and put back afterwards; the scroll bar itself limits the
    // value if the new page is shorter.
    const int scrolled = scroll_->verticalScrollBar()->value();
    // A control of the old content that holds the focus goes with it: its namesake in the new one takes it
    // back, or the focus would fall to the window's first control.
    QWidget* focused = window()->focusWidget();
    const QString focusedName =
        content_ && focused && content_->isAncestorOf(focused) ? focused->objectName() : QString();
    QWidget* next = buildContent(state);
    scroll_->setWidget(next); // deletes the previous content
    content_ = next;
    // Must come before the focus is given back: while another page of the stack is showing,
    // isVisible() is false for the controls in this one.
    stack_->setCurrentWidget(scroll_);
    scroll_->verticalScrollBar()->setValue(scrolled);
    // A control without a name, or a row that is no longer in the menu, has no namesake, and the
    // focus is then not set here.
    if (!focusedName.isEmpty())
        if (auto* same = next->findChild<QWidget*>(focusedName); same && same->isVisible())
            same->setFocus(Qt::OtherFocusReason);
}

// Returns a page without a parent; the caller hands it to the scroll area, which takes ownership.
// user and account refer into state and hold only during this call, so the bindings and
// connections made here capture copies.
QWidget* MeScreen::buildContent(const AuthState& state) {
    const UserInfoDto& user = *state.user;
    const AccountInfoDto& account = *state.account;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("mePage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);

    // Header band with the settings button; the avatar overlaps its lower edge.
    auto* header = new QWidget(page);
    header->setObjectName(QStringLiteral("meHeader"));
    // The band and half the avatar: 112 + 88 / 2 = 156.
    header->setFixedHeight(kBandHeight + kAvatarDiameter / 2);
    auto* band = new QFrame(header);
    band->setObjectName(QStringLiteral("meBand"));
    // The width is only a start; Placer sets the real one when the header is resized.
    band->setGeometry(0, 0, 2000, kBandHeight);
    bindStyle(band, [band](const kit::theme::ThemeData& theme) {
        band->setStyleSheet(
            QStringLiteral("QFrame#meBand { background: %1; }").arg(QColor::fromRgba(theme.colors.primary).name()));
    });
    auto* settings = new QToolButton(header);
    settings->setObjectName(QStringLiteral("meSettingsButton"));
    settings->setFixedSize(40, 40);
    settings->setCursor(Qt::PointingHandCursor);
    settings->setFocusPolicy(Qt::StrongFocus);
    settings->setIconSize(QSize(20, 20));
    bindStyle(settings, [settings](const kit::theme::ThemeData& theme) {
        QColor fill = QColor::fromRgba(theme.colors.onPrimary);
        fill.setAlphaF(0.18);
        // HexArgb keeps the alpha of 0.18, which plain name() would drop. The radius of 20 is half
        // the button's 40, so the fill is a circle.
        settings->setStyleSheet(
            QStringLiteral("QToolButton { background: %1; border: none; border-radius: 20px; outline: none; }")
                .arg(fill.name(QColor::HexArgb)));
        settings->setIcon(me::icon("settings", theme.colors.onPrimary, 20));
    });
    // The button shows only an icon, so its text goes into the accessible name and the tooltip.
    bindText(
        settings, [](const AppLocalizations& l) { return l.meSettingsButton(); },
        [settings](const QString& t) {
            settings->setAccessibleName(t);
            settings->setToolTip(t);
        });
    kit::ui::drawFocusRing(settings, 20);
    // push may be unset, and calling an empty std::function would throw.
    connect(settings, &QToolButton::clicked, this, [this] {
        if (navigation_.push)
            navigation_.push(QStringLiteral("/me/settings/app"));
    });
    // The extra 8 pixels match the ring of 4 on each side that is set below.
    auto* avatar = new AvatarView(kAvatarDiameter + 8, header);
    avatar->setObjectName(QStringLiteral("meAvatar"));
    avatar->setInitial(me::initialOf(user.name));
    avatar->setImageUrl(user.profileImage);
    avatar->setAccessibleName(user.name);
    // The view is 88 + 8 = 96 high, so y = 112 - 48 = 64 puts its centre on the lower edge of the
    // band.
    avatar->move(20, kBandHeight - (kAvatarDiameter + 8) / 2);
    bindStyle(avatar, [avatar](const kit::theme::ThemeData& theme) {
        const auto& c = theme.colors;
        // A colour of 0 is taken as not set and falls back to the primary pair.
        avatar->setColors(QColor::fromRgba(c.primaryContainer ? c.primaryContainer : c.primary),
                          QColor::fromRgba(c.onPrimaryContainer ? c.onPrimaryContainer : c.onPrimary), 34, 700);
        avatar->setRing(QColor::fromRgba(c.surface), 4);
    });
    // The band spans the width and the button stays at the top right as the page resizes.
    class Placer : public QObject {
    public:
        Placer(QWidget* header, QWidget* band, QWidget* button) : QObject(header), band_(band), button_(button) {
            header->installEventFilter(this);
        }
        // In a header 400 wide the 40-pixel button goes to x = 400 - 40 - 12 = 348. It returns
        // false so that the header still handles the event itself.
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize) {
                auto* header = static_cast<QWidget*>(watched);
                band_->setGeometry(0, 0, header->width(), kBandHeight);
                button_->move(header->width() - button_->width() - 12, 12);
            }
            return false;
        }

    private:
        QWidget* band_;
        QWidget* button_;
    };
    // No pointer is kept: the header is its parent and deletes it along with the band and the
    // button it moves.
    new Placer(header, band, settings);
    column->addWidget(header);

    // Profile card.
    auto* card = new QWidget(page);
    card->setObjectName(QStringLiteral("meProfileCard"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(20, 12, 20, 16);
    cardLayout->setSpacing(8);
    auto* name = kit::ui::makePlainLabel(user.name, card);
    name->setObjectName(QStringLiteral("meName"));
    name->setProperty("textRole", "titleLarge");
    name->setWordWrap(true);
    cardLayout->addWidget(name);
    // The row is added only when it has something to hold, or an empty one would still take up
    // spacing in the card.
    if (user.isOwner || user.isDeputy || !account.companyName.isEmpty()) {
        auto* badges = new QHBoxLayout;
        badges->setSpacing(8);
        // The owner is tested first, so a member marked as both owner and deputy gets the owner
        // badge alone.
        if (user.isOwner)
            badges->addWidget(leaderBadge(true, account.titles.owner, card));
        else if (user.isDeputy)
            badges->addWidget(leaderBadge(false, account.titles.deputy, card));
        if (!account.companyName.isEmpty())
            badges->addWidget(infoItem("meCompany", "building-2", account.companyName, card));
        // Takes up the spare width, so the badge and the company stay together on the left.
        badges->addStretch(1);
        cardLayout->addLayout(badges);
    }
    if (!user.email.isEmpty() || !user.phone.isEmpty()) {
        auto* contact = new QHBoxLayout;
        contact->setSpacing(4);
        if (!user.email.isEmpty())
            contact->addWidget(infoItem("meEmail", "mail", user.email, card));
        if (!user.phone.isEmpty())
            contact->addWidget(infoItem("mePhone", "phone", user.phone, card));
        contact->addStretch(1);
        cardLayout->addLayout(contact);
    }
    if (!state.unconfirmed.isEmpty()) {
        // Shown as sent: marked until the profile is read again.
        auto* note = kit::ui::makePlainLabel({}, card);
        note->setObjectName(QStringLiteral("meUnconfirmed"));
        note->setProperty("textRole", "bodySmall");
        note->setWordWrap(true);
        bindStyle(note, [note](const kit::theme::ThemeData& theme) {
            note->setStyleSheet(
                QStringLiteral("color: %1;").arg(QColor::fromRgba(theme.colors.onSurfaceVariant).name()));
        });
        // Copied, because the binding below is used beyond this call.
        const QList<ProfileField> fields = state.unconfirmed;
        bindText(note, [fields](const AppLocalizations& l) {
            QStringList names;
            // Whatever is not the name is labelled as the phone, so a further ProfileField value
            // would need its own case here. With both fields in doubt the two labels are joined by
            // a comma and put into one sentence.
            for (const ProfileField field : fields)
                names << (field == ProfileField::name ? l.meName() : l.mePhone());
            return l.meUnconfirmedFields(names.join(QStringLiteral(", ")));
        });
        cardLayout->addWidget(note);
    }
    column->addWidget(card);

    // Menu.
    auto* menu = new QFrame(page);
    menu->setObjectName(QStringLiteral("meMenu"));
    bindStyle(menu, [menu](const kit::theme::ThemeData& theme) {
        menu->setStyleSheet(
            QStringLiteral("QFrame#meMenu { background: %1; }").arg(QColor::fromRgba(theme.colors.surface).name()));
    });
    auto* menuLayout = new QVBoxLayout(menu);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    menuLayout->setSpacing(0);
    for (const MeMenuEntry& entry : meMenuEntries(user, account)) {
        auto* row = new MenuRow(entry, menu);
        // Copied for the click handler, since entry ends with the loop.
        const QString route = entry.route;
        connect(row, &QAbstractButton::clicked, this, [this, route] {
            if (navigation_.push)
                navigation_.push(route);
        });
        menuLayout->addWidget(row);
    }
    column->addWidget(menu);
    // Keeps the header, card and menu at the top when the window is taller than the page.
    column->addStretch(1);
    return page;
}

// A null context or a "no" ends it without logging out. The container is held by reference across
// the awaits, so it must outlive the task; go is taken by value.
QCoro::Task<void> showLogoutConfirmDialog(QWidget* context, kit::ProviderContainer& container,
                                          std::function<void(const QString&)> go) {
    QPointer<QWidget> screen(context);
    if (!screen)
        co_return;
    const auto& l = currentLocalizations();
    SignOutQuestion question;
    question.options.title = l.meLogOut();
    question.options.message = l.meLogOutQuestion();
    question.options.confirmLabel = l.meLogOut();
    question.options.cancelLabel = l.meCancel();
    // Finds the dialog's buttons by their object names and then renames them, so each lookup must
    // come before its renaming. A button that is not found is skipped.
    question.dress = [](kit::ui::ModalOverlay* dialog) {
        dialog->setObjectName(QStringLiteral("logoutDialog"));
        // Two text buttons; "Log Out" in the error colour. Hovered, pressed or focused it lies on the error
        // container in that container's own ink: the error colour does not read on the primary state layer.
        if (auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("dialogConfirmButton"))) {
            confirm->setObjectName(QStringLiteral("logoutConfirm"));
            confirm->setProperty("variant", "text");
            bindStyle(confirm, [confirm](const kit::theme::ThemeData& theme) {
                const auto& c = theme.colors;
                confirm->setStyleSheet(QStringLiteral("QPushButton { color: %1; }"
                                                      "QPushButton:hover, QPushButton:pressed, QPushButton:focus "
                                                      "{ background-color: %2; color: %3; }")
                                           .arg(QColor::fromRgba(c.error).name(),
                                                QColor::fromRgba(c.errorContainer).name(),
                                                QColor::fromRgba(c.onErrorContainer).name()));
            });
        }
        if (auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("dialogCancelButton"))) {
            cancel->setObjectName(QStringLiteral("logoutCancel"));
            cancel->setProperty("variant", "text");
            // Qt does not apply style rules again when a dynamic property changes; taking the
            // style off and putting it on makes the new variant count. The confirm button is given
            // a style sheet of its own, which has the same effect.
            cancel->style()->unpolish(cancel);
            cancel->style()->polish(cancel);
        }
    };
    // Audio of a recording that exists only in memory is lost by logging out: the question says so.
    auto asking = askBeforeSignOut(screen, std::move(question));
    const bool yes = co_await std::move(asking);
    if (!yes)
        co_return;
    // Awaited before any navigation, so the sign-in page is not opened while the logout is still
    // running.
    auto ending = container.notifier(authControllerProvider).logout();
    co_await std::move(ending);
    // The screen may have gone during the logout, or go may be empty; the logout then stands and
    // nothing is opened from here.
    if (screen && go)
        go(QStringLiteral("/auth/signin"));
}

} // namespace vl
