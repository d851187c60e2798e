/*
 * Shows a company's members in three lists, pending, approved and rejected, below a link for
 * inviting more. Data flows one way: a change in the auth or employee provider calls present(),
 * which reads both again and pushes the invite URL, counts, rows and page status into the widgets.
 * A segment click goes to the employee notifier, and the bar moves only when the changed state
 * comes back. employeeCells() turns that state into rows, and EmployeeCellDelegate measures and
 * paints them from shared fonts and one height function, so measuring and painting must change
 * together.
 */
#include "app/screens/me/settings/employee_settings_screen.h"

#include "app/config/app_config.h"
#include "app/l10n/bind_text.h"
#include "app/screens/me/me_screen.h"
#include "app/screens/me/me_ui.h"
#include "app/screens/me/settings/settings_ui.h"
#include "app/auth/auth_controller.h"
#include "app/theme/bind_style.h"
#include "app/theme/theme_colors.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/fit_list_view.h"
#include "app/widgets/pull_to_refresh.h"
#include "kit/async/clock.h"
#include "kit/async/detached.h"
#include "kit/http/uri_encoding.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/accessible_tab.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace vl {

namespace {

// Writes the colour as #AARRGGBB, which Qt style sheets accept. Plain name() drops the alpha, so
// translucent colours have to pass through here.
QString css(const QColor& color) { return color.name(QColor::HexArgb); }

QPixmap iconPixmap(const char* name, QRgb color, int size, qreal dpr) {
    return kit::ui::IconFont::instance().pixmap(QString::fromLatin1(name), size, QColor::fromRgba(color), dpr);
}

} // namespace

// Gives an empty string while there is no company id. The copy button takes that as disabled and
// the card as still loading. The id is encoded before it becomes the query value.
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
    // copy() is a coroutine that outlasts the click by two seconds, so it is started detached and
    // the click handler returns at once.
    connect(this, &QPushButton::clicked, this, [this] { kit::startDetached("employee", copy()); });
    bindTexts(this, [this](const AppLocalizations&) { restyle(); });
    bindStyle(this, [this](const kit::theme::ThemeData&) { restyle(); });
}

void InviteCopyButton::setUrl(const QString& url) {
    url_ = url;
    setEnabled(!url_.isEmpty());
}

// Puts the URL on the clipboard, shows the copied look for two seconds, then returns to the normal
// one. An empty URL leaves the clipboard as it was.
QCoro::Task<void> InviteCopyButton::copy() {
    if (url_.isEmpty())
        co_return;
    // Taken before the wait, because the button may be destroyed during it. After the delay the
    // token is checked before any member is touched.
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

// Derives the whole look from copied_, so a theme or language change during the two seconds keeps
// the copied state and only renews its words and colours.
void InviteCopyButton::restyle() {
    const auto& theme = kit::theme::ThemeManager::instance().current();
    const auto& l = currentLocalizations();
    setText(copied_ ? l.cfgCopied() : l.cfgCopy());
    setAccessibleName(text());
    const QRgb ink = copied_ ? qRgb(255, 255, 255) : theme.colors.onPrimary;
    setIcon(kit::ui::IconFont::instance().icon(copied_ ? QStringLiteral("check") : QStringLiteral("copy"),
                                               QColor::fromRgba(ink), 14));
    // The disabled colours are onSurface at 12% for the background and 38% for the text. They need
    // css() to keep their alpha, while the opaque ones use name().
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
    // Cut at its own width, whenever that changes: the card's width says nothing of the label's before the
    // card has laid it out.
    text_ = new ElidedLabel(box);
    text_->setTextFormat(Qt::PlainText);
    text_->setObjectName(QStringLiteral("inviteLinkUrl"));
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // With the Ignored policy the label's size hint does not count in the row's width, so a long
    // URL cannot widen the card and is cut instead.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(text_, 1);
    copy_ = new InviteCopyButton(box);
    row->addWidget(copy_);
    layout->addWidget(box);
    bindStyle(this, [this, icon, box](const kit::theme::ThemeData& theme) {
        // The selectors name the object because QLabel is itself a QFrame: a bare QFrame rule
        // would put the border and background on the labels inside as well.
        setStyleSheet(
            QStringLiteral("QFrame#inviteLinkCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                .arg(QColor::fromRgba(theme.colors.surface).name(),
                     QColor::fromRgba(theme.colors.outlineVariant).name()));
        box->setStyleSheet(QStringLiteral("QFrame#inviteLinkBox { background: %1; border-radius: 8px; }")
                               .arg(QColor::fromRgba(theme.colors.surfaceContainerHigh).name()));
        icon->setPixmap(iconPixmap("link", theme.colors.primary, 18, icon->devicePixelRatioF()));
        // The URL's colour also comes from the theme, so it is set again here.
        present();
    });
    bindTexts(this, [this](const AppLocalizations&) { present(); });
}

void InviteLinkCard::setUrl(const QString& url) {
    url_ = url;
    copy_->setUrl(url);
    present();
}

// The loading text is only shown, never stored in url_, so it cannot reach the clipboard.
QString InviteLinkCard::shownText() const { return url_.isEmpty() ? currentLocalizations().cfgInviteLoading() : url_; }

void InviteLinkCard::present() {
    const auto& theme = kit::theme::ThemeManager::instance().current();
    // One line, cut with an ellipsis.
    text_->setFullText(shownText());
    // Holds the full URL, since the label may show it cut. With no URL the tooltip is empty and Qt
    // shows none.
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
    // This order is the index used for tabs_, labels_, counts_ and the tints, and it is cast to
    // and from EmployeeSegment. The enum's values must therefore run 0, 1, 2 in the same order.
    static const char* names[3] = {"pending", "approved", "rejected"};
    for (int i = 0; i < 3; ++i) {
        auto* tab = new QPushButton(this);
        tab->setObjectName(QStringLiteral("segmentTab-") + QLatin1String(names[i]));
        tab->setCursor(Qt::PointingHandCursor);
        tab->setFocusPolicy(Qt::StrongFocus);
        // Checked while its list is shown, so tools read the chosen segment as the selected tab.
        tab->setCheckable(true);
        kit::ui::announceAsTab(tab);
        tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        kit::ui::drawFocusRing(tab, 8);
        auto* inner = new QHBoxLayout(tab);
        inner->setContentsMargins(6, 0, 6, 0);
        inner->setSpacing(6);
        inner->addStretch(1);
        labels_[i] = kit::ui::makePlainLabel({}, tab);
        // The labels lie on top of the button, so they let the mouse through; otherwise a press on
        // the text would not reach the tab.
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
        connect(tab, &QPushButton::clicked, this, [this, i] {
            syncChecks(); // the state decides, not the press's own toggle
            // Only asks for the segment. segment_ stays as it is until setState() brings the new
            // one, so a request that changes nothing leaves the bar unchanged.
            emit segmentChosen(EmployeeSegment(i));
        });
    }
    syncChecks();
    bindTexts(this, [this](const AppLocalizations& l) {
        labels_[0]->setText(l.cfgPending());
        labels_[1]->setText(l.cfgApproved());
        labels_[2]->setText(l.cfgRejected());
        // The accessible name joins label and count, as in "Pending 3". It is built here when the
        // words change and in setState() when the numbers do.
        for (int i = 0; i < 3; ++i)
            tabs_[i]->setAccessibleName(labels_[i]->text() + QStringLiteral(" ") + counts_[i]->text());
    });
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(150);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    // Each step stores the progress in fade_ and restyles; restyle() uses it as the alpha of the
    // selected tab's background.
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        fade_ = value.toReal();
        restyle();
    });
    bindStyle(this, [this](const kit::theme::ThemeData&) { restyle(); });
}

// Takes the counts on each call, but starts the fade only when the segment really changes, so a
// reload with new numbers does not make the selection flicker.
void EmployeeSegmentBar::setState(EmployeeSegment segment, int pending, int approved, int rejected) {
    const int values[3] = {pending, approved, rejected};
    for (int i = 0; i < 3; ++i) {
        counts_[i]->setText(QString::number(values[i]));
        tabs_[i]->setAccessibleName(labels_[i]->text() + QStringLiteral(" ") + counts_[i]->text());
    }
    if (segment != segment_) {
        segment_ = segment;
        syncChecks();
        // The selection fades in over 150 ms; tests and start-up see the end state at once.
        if (isVisible()) {
            // start() does nothing on a running animation, so it is stopped first. A second change
            // in the middle of a fade then begins again from 0.
            animation_->stop();
            animation_->start();
        }
    }
    restyle();
}

// A checkable button flips itself when pressed, so pressing the current tab would uncheck it. This
// puts all three back in line with segment_. setChecked() does not emit clicked, so no new request
// follows.
void EmployeeSegmentBar::syncChecks() {
    for (int i = 0; i < 3; ++i)
        tabs_[i]->setChecked(int(segment_) == i);
}

void EmployeeSegmentBar::restyle() {
    const auto& theme = kit::theme::ThemeManager::instance().current();
    const auto& c = theme.colors;
    const bool dark = theme.isDark();
    struct Tint {
        QColor background;
        QColor ink;
    };
    // Badge colours for tabs that are not selected, by segment index. Dark themes use a
    // translucent background with light ink, light themes a pale background with dark ink.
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
        // Only the newly selected background fades: at 75 of the 150 ms its alpha is 0.5. The tab
        // left behind turns transparent at once, and the text colours switch without a fade.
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
    // Drops the refresh task into the background for the status view's callback. The pull gesture
    // below gets the task itself returned instead.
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
    // One view across reloads: the focused row, its selection and the scroll position stay.
    list_ = new FitListView(content);
    list_->setObjectName(QStringLiteral("employeeList"));
    // Rows are identified by the key from employeeCells(), not by their position.
    model_ = new EmployeeListModel(
        [](const EmployeeCell& cell) { return cell.key; },
        [](const EmployeeCell& cell, int role) -> QVariant {
            // The delegate paints the rows itself, so this text is what assistive tools and the
            // list's type-to-find get. Empty parts are skipped: a pending member without a phone
            // reads as name and email, with no stray comma.
            if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
                return {};
            QStringList parts;
            for (const QString& part : {cell.name, cell.email, cell.phone, cell.badge, cell.role, cell.status})
                if (!part.isEmpty())
                    parts << part;
            return parts.join(QStringLiteral(", "));
        },
        {}, list_);
    delegate_ = new EmployeeCellDelegate(model_, list_);
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    bindText(
        list_, [](const AppLocalizations& l) { return l.cfgUserManagement(); },
        [this](const QString& text) { list_->setAccessibleName(text); });
    bindStyle(list_, [this](const kit::theme::ThemeData& theme) {
        // Row heights depend on the theme's fonts, so the new theme goes to the delegate first,
        // and then the list is laid out again and repainted.
        delegate_->setTheme(theme);
        list_->setStyleSheet(QStringLiteral("QListView#employeeList { background: transparent; border: none; }"));
        list_->doItemsLayout();
        list_->viewport()->update();
    });
    column->addWidget(list_);
    empty_ = settings::makeText(QStringLiteral("employeeEmpty"), "bodyMedium", "outline", content, 14);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setMinimumHeight(120);
    column->addWidget(empty_);
    column->addStretch(1);
    auto* scroll = me::makePageScroll(nullptr);
    // The scroll area takes ownership of content, which was created without a parent.
    scroll->setWidget(content);
    auto* pull =
        new PullToRefresh(scroll, [this] { return container_.notifier(employeeControllerProvider).refresh(); });
    status_ = new settings::StatusStack(QStringLiteral("employees"), pull, refresh, page);
    page->body()->addWidget(status_);

    // Both listeners ignore the values they are handed, because present() reads the two providers
    // anew. The invite link and leader titles come from the session, the rows from the employee
    // state, so a change in either needs the full pass.
    employees_ = container_.listen(
        employeeControllerProvider,
        [this](const kit::AsyncValue<EmployeeState>*, const kit::AsyncValue<EmployeeState>&) { present(); }, false);
    session_ = container_.listen(
        authControllerProvider,
        [this](const kit::AsyncValue<AuthState>*, const kit::AsyncValue<AuthState>&) { present(); }, false);
    // Comes after all widgets are built, because present() uses them without null checks.
    bindTexts(this, [this](const AppLocalizations&) { present(); });
}

EmployeeSettingsScreen::~EmployeeSettingsScreen() = default;

// Brings the whole screen in line with the providers. It may run at any time and in any state, and
// it returns early when there is no employee data to show.
void EmployeeSettingsScreen::present() {
    AuthState session;
    // If the read throws, session keeps its default values and the rest of the screen is still
    // presented.
    try {
        const auto auth = container_.read(authControllerProvider);
        if (const AuthState* state = auth.valueOrNull())
            session = *state;
    } catch (...) {}
    // Set before the loading and error exits below, so the link is current even when the member
    // list is not available.
    invite_->setUrl(buildInviteUrl(session.companyId));
    const LeaderTitlesDto titles = session.account ? session.account->titles : LeaderTitlesDto{};

    kit::AsyncValue<EmployeeState> value;
    try {
        value = container_.read(employeeControllerProvider);
    } catch (...) {
        // A thrown read becomes an error value and takes the same path as a failed load.
        value = kit::AsyncValue<EmployeeState>::error(std::current_exception());
    }
    const auto& l = currentLocalizations();
    // The loading view is for the first load only. While a reload runs, an earlier value stays on
    // screen.
    if (value.isLoading() && !value.hasValue()) {
        status_->showLoading();
        return;
    }
    // Reached without a value and not loading, so the load has failed. A failure that still
    // carries a value falls through and shows that value.
    if (!value.hasValue()) {
        qWarning().noquote() << "[employee] load failure:" << value.errorText();
        status_->showError(l.cfgUsersLoadFailed());
        return;
    }
    const EmployeeState& state = value.value();
    segments_->setState(state.segment, state.pendingCount(), state.approvedCount(), state.rejectedCount());
    std::vector<EmployeeCell> cells = employeeCells(state, titles, l);
    // Read before the move on the next line, after which cells must not be relied on.
    const bool any = !cells.empty();
    model_->setItems(std::move(cells));
    switch (state.segment) {
    case EmployeeSegment::pending:
        empty_->setText(l.cfgNoPendingUsers());
        break;
    case EmployeeSegment::approved:
        empty_->setText(l.cfgNoApprovedUsers());
        break;
    case EmployeeSegment::rejected:
        empty_->setText(l.cfgNoRejectedUsers());
        break;
    }
    // Exactly one of the list and the empty text shows, so the two never share the column.
    list_->setVisible(any);
    empty_->setVisible(!any);
    status_->showData();
}

// --- member rows

std::vector<EmployeeCell> employeeCells(const EmployeeState& state, const LeaderTitlesDto& titles,
                                        const AppLocalizations& l) {
    std::vector<EmployeeCell> cells;
    // Counts how often each key base has occurred, to keep the row keys apart.
    QHash<QString, int> seen;
    const auto add = [&](const EmployeeDto& user, const ApprovedEmployeeDto* approved) {
        EmployeeCell cell;
        // The email is the base, or the name when there is no email. With two members of the same
        // base "x", the first gets the key "x" and the second "x#1"; a third gets "x#2".
        const QString base = user.email.isEmpty() ? user.name : user.email;
        const int repeat = seen[base]++;
        cell.key = repeat == 0 ? base : base + QStringLiteral("#") + QString::number(repeat);
        cell.name = user.name;
        cell.email = user.email;
        cell.phone = user.phone;
        // Set only for approved members. For the others badge, role and status stay empty, and
        // both the height function and the painter leave those parts out.
        if (approved) {
            // A leader gets the title as a badge and no role line. Owner comes before deputy when
            // both flags are set.
            if (approved->isOwner || approved->isDeputy) {
                cell.leader = approved->isOwner ? EmployeeCell::Leader::owner : EmployeeCell::Leader::deputy;
                cell.badge = leaderTitle(l, approved->isOwner ? titles.owner : titles.deputy);
            } else if (approved->roleName && !approved->roleName->isEmpty()) {
                cell.role = l.cfgPermissionGroupLine(*approved->roleName);
            }
            cell.active = approved->isActive;
            cell.status = approved->isActive ? l.cfgActive() : l.cfgInactive();
        }
        cells.push_back(std::move(cell));
    };
    switch (state.segment) {
    case EmployeeSegment::pending:
        for (const auto& user : state.pendingUsers)
            add(user, nullptr);
        break;
    case EmployeeSegment::approved:
        // The same record is passed twice: once for the common fields and once for those only
        // approved members have.
        for (const auto& user : state.approvedUsers)
            add(user, &user);
        break;
    case EmployeeSegment::rejected:
        for (const auto& user : state.rejectedUsers)
            add(user, nullptr);
        break;
    }
    return cells;
}

namespace {
// The gap below a card is part of its row's height, so sizeHint() adds it and paint() takes it off
// again. The last row has none.
constexpr int kEmployeeGap = 8;
constexpr int kEmployeePadH = 12;
constexpr int kEmployeePadV = 10;
constexpr int kEmployeeAvatar = 40;

struct EmployeeFonts {
    QFont name;
    QFont small;
    QFont strong;
};

// Used for both measuring and painting. If one of them took other fonts, text would be cut off or
// leave blank space.
EmployeeFonts employeeFonts(const kit::theme::ThemeData& theme) {
    return {settings::rowFont(theme, kit::theme::TextRole::BodyMedium, 14, 600),
            settings::rowFont(theme, kit::theme::TextRole::BodySmall, 12),
            settings::rowFont(theme, kit::theme::TextRole::BodySmall, 12, 600)};
}

// Sums the lines that paint() draws, with 2 px between them. With font heights of 20 for the name
// and 16 for small text, name and email need 20 + 2 + 16 = 38; a phone makes it 56 and a role 74.
// A badge replaces the role and is at least as high as its 14 px icon. A line added in paint()
// must be added here too.
int employeeTextHeight(const EmployeeCell& cell, const EmployeeFonts& fonts) {
    const int small = QFontMetrics(fonts.small).height();
    int height = QFontMetrics(fonts.name).height() + 2 + small;
    if (!cell.phone.isEmpty())
        height += 2 + small;
    if (!cell.badge.isEmpty())
        height += 2 + std::max(14, QFontMetrics(fonts.strong).height());
    else if (!cell.role.isEmpty())
        height += 2 + small;
    return height;
}
} // namespace

EmployeeCellDelegate::EmployeeCellDelegate(EmployeeListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

QSize EmployeeCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // A row outside the model gets an invalid size, and paint() skips it, so item() is never asked
    // for a row that is not there.
    if (index.row() < 0 || index.row() >= model_->count())
        return {};
    const bool last = index.row() == model_->count() - 1;
    const int body = std::max(kEmployeeAvatar, employeeTextHeight(model_->item(index.row()), employeeFonts(theme_)));
    // The 2 is the card's border, 1 px above and below. A 38 px text block is raised to the
    // avatar's 40, giving 2 + 20 + 40 + 8 = 70, or 62 for the last row.
    return {option.rect.width(), 2 + kEmployeePadV * 2 + body + (last ? 0 : kEmployeeGap)};
}

void EmployeeCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    if (index.row() < 0 || index.row() >= model_->count())
        return;
    const EmployeeCell& cell = model_->item(index.row());
    const auto& c = theme_.colors;
    const bool dark = theme_.isDark();
    const bool last = index.row() == model_->count() - 1;
    const QRect card = option.rect.adjusted(0, 0, 0, last ? 0 : -kEmployeeGap);
    // The view uses one painter for many rows, so pen, brush, font and render hints are put back
    // at the end.
    painter->save();
    settings::paintRowCard(*painter, card, theme_, option);
    // Border and padding on each side, the same amounts that sizeHint() adds.
    const QRect inner = card.adjusted(1 + kEmployeePadH, 1 + kEmployeePadV, -1 - kEmployeePadH, -1 - kEmployeePadV);
    const qreal dpr = painter->device()->devicePixelRatioF();

    const QRect avatar(inner.left(), inner.top(), kEmployeeAvatar, kEmployeeAvatar);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(dark ? QColor(0x0C, 0x4A, 0x6E) : QColor(0xE0, 0xF2, 0xFE));
    painter->drawEllipse(avatar);
    // Centres the 20 px icon in the 40 px circle: (40 - 20) / 2 = 10.
    painter->drawPixmap(
        avatar.left() + 10, avatar.top() + 10,
        kit::ui::IconFont::instance().pixmap(QStringLiteral("user"), 20,
                                             dark ? QColor(0x7D, 0xD3, 0xFC) : QColor(0x02, 0x84, 0xC7), dpr));

    const EmployeeFonts fonts = employeeFonts(theme_);
    int right = inner.right();
    if (!cell.status.isEmpty()) {
        const QFontMetrics metrics(fonts.strong);
        const int width = metrics.horizontalAdvance(cell.status);
        painter->setFont(fonts.strong);
        painter->setPen(cell.active ? QColor(0x16, 0xA3, 0x4A) : QColor::fromRgba(c.outline));
        // QRect::right() is the last pixel inside, hence the + 1. With right at 300 and a width of
        // 50, the text covers 251 to 300.
        painter->drawText(QRect(right - width + 1, inner.top(), width, metrics.height()), Qt::AlignRight | Qt::AlignTop,
                          cell.status);
        // Keeps the name and the lines below it 12 px clear of the status. In the same example the
        // text may run up to 238.
        right -= width + 12;
    }
    const int left = avatar.right() + 1 + 12;
    // On a very narrow row the status may leave no room, and the width then stops at 0 instead of
    // going negative.
    const int width = std::max(0, right - left + 1);
    const int block = employeeTextHeight(cell, fonts);
    // A block shorter than the avatar is centred beside it: 38 px starts 1 px down. A taller one
    // starts at the top and makes the card grow downwards.
    int y = inner.top() + std::max(0, (kEmployeeAvatar - block) / 2);
    // Draws one line, cut with an ellipsis at the free width, and moves y down by its height plus
    // 2. The order of the calls below is therefore the order on screen.
    const auto line = [&](const QFont& font, QRgb color, const QString& text, int indent = 0) {
        const QFontMetrics metrics(font);
        painter->setFont(font);
        painter->setPen(QColor::fromRgba(color));
        painter->drawText(QRect(left + indent, y, width - indent, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(text, Qt::ElideRight, width - indent));
        y += metrics.height() + 2;
    };
    line(fonts.name, c.onSurface, cell.name);
    // Drawn without a check, unlike the phone: an empty email still takes up its line, as
    // employeeTextHeight() counts it.
    line(fonts.small, c.outline, cell.email);
    if (!cell.phone.isEmpty())
        line(fonts.small, c.outline, cell.phone);
    if (!cell.badge.isEmpty()) {
        // The icon and the title are each centred in the taller of the two. With a 16 px font the
        // icon moves down 1 px; with a 12 px font the text does.
        const int height = std::max(14, QFontMetrics(fonts.strong).height());
        painter->drawPixmap(
            left, y + (height - 14) / 2,
            kit::ui::IconFont::instance().pixmap(
                cell.leader == EmployeeCell::Leader::owner ? QStringLiteral("badge-check") : QStringLiteral("shield"),
                14, QColor::fromRgba(c.primary), dpr));
        y += (height - QFontMetrics(fonts.strong).height()) / 2;
        // Indented past the 14 px icon and a 4 px space, and line() shortens the free width by the
        // same amount.
        line(fonts.strong, c.primary, cell.badge, 14 + 4);
    } else if (!cell.role.isEmpty()) {
        line(fonts.small, c.outline, cell.role);
    }
    painter->restore();
}

} // namespace vl
