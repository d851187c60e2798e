/*
 * Shows the router's branches beside a rail on wide windows or above a bottom bar on narrow ones,
 * and puts an update screen in front of them while an update is required. Both navigations exist
 * all the time, so labels, selection and badges are written to both and a resize only shows one
 * and hides the other. Tab taps go through one handler to the navigation shell, whose signals
 * refresh the selection and queue a reconcile. The reconcile compares the branch shown and the
 * foreground flag with what is held, then acquires or releases the chat reference count to match.
 */
#include "app/shell/main_shell.h"

#include "app/auth/auth_controller.h"
#include "app/config/app_config.h"
#include "app/images/user_avatar.h"
#include "app/l10n/bind_text.h"
#include "app/l10n/localization_scope.h"
#include "app/shell/app_router.h"
#include "app/shell/app_tabs.h"
#include "app/shell/update_required_screen.h"
#include "app/api/app_update_signals.h"
#include "app/config/platform_services.h"
#include "app/chat/chat_channels.h"
#include "app/chat/chat_connection.h"
#include "kit/async/detached.h"
#include "kit/router/stateful_navigation_shell.h"
#include "kit/router/router.h"
#include "kit/state/provider_container.h"
#include "kit/ui/accessible_role.h"
#include "kit/ui/bottom_nav_bar.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/nav_rail.h"
#include "kit/ui/snack_bar_host.h"
#include "velmora/services/url_launcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QTimer>

namespace vl {

namespace {

constexpr char32_t kWebIcon = 0xE0E8;
constexpr char32_t kSettingsIcon = 0xE154;
constexpr char32_t kMeIcon = 0xE19F;

// The browser the system opens; without one (none installed, the system refused) the member is told.
QCoro::Task<void> openOutside(QUrl url, QPointer<QWidget> context) {
    // Holds the reason for the log and moves on with the attempt: it keeps this text without a
    // launcher, becomes "refused" when the launch gives false, and "the launcher failed" when it
    // throws.
    const char* why = "no URL launcher";
    bool opened = false;
    if (services::UrlLauncher* launcher = PlatformServices::urlLauncher()) {
        why = "refused";
        try {
            auto launch = launcher->launch(url);
            opened = co_await std::move(launch);
        } catch (...) {
            why = "the launcher failed";
        }
    }
    if (opened)
        co_return;
    qWarning("[main_shell] open on the web failure: %s", why);
    // The shell may be deleted while the launch is awaited; the QPointer then reads null instead
    // of dangling.
    kit::ui::showSnackBar(context, {currentLocalizations().shellWebNotOpened(), 4000});
}

// The profile entry of the rail: the member's avatar in a 2-pixel ring that marks the profile branch.
class ProfileAvatarButton : public QAbstractButton {
public:
    ProfileAvatarButton(kit::ProviderContainer& container, QWidget* parent)
        : QAbstractButton(parent), images_(new AvatarImages(container, 36, this)) {
        setObjectName(QStringLiteral("railAvatar"));
        setFixedSize(40, 40);
        setCursor(Qt::PointingHandCursor);
        // The properties showsImage, ringed and initial mirror the state for readers outside;
        // painting uses the fields and the image store.
        setProperty("showsImage", false);
        connect(images_, &AvatarImages::arrived, this, [this] { showImage(); });
    }
    // The member's picture at `address` once it has arrived; the initial until then and when it fails.
    void setImageUrl(const std::optional<QString>& address) {
        // Sign-in updates that leave the picture alone come through here too, so the same address
        // costs no repaint.
        if (address == address_)
            return;
        address_ = address;
        showImage();
    }
    void setRing(bool ring) {
        ring_ = ring;
        setProperty("ringed", ring);
        update();
    }
    bool ring() const { return ring_; }
    void setName(const QString& name) {
        name_ = name;
        setProperty("initial", initial());
        update();
    }
    QString initial() const {
        const QString name = name_.trimmed();
        if (name.isEmpty())
            return {};
        // A character outside the basic plane takes two UTF-16 units, and cutting after one would
        // leave half of it. " anna" gives "A"; a name that opens with an emoji gives both of its
        // units.
        return name.left(name.front().isHighSurrogate() ? 2 : 1).toUpper(); // one whole character
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 2-pixel pen is centred on this outline, 1 pixel inside the edge, so the ring covers
        // pixels 0 to 2 and ends where the 36-pixel disc begins.
        const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (ring_) {
            p.setPen(QPen(palette().color(QPalette::Highlight), 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(outer);
        }
        const QRectF inner = QRectF(rect()).adjusted(2, 2, -2, -2); // 36 px
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::AlternateBase));
        p.drawEllipse(inner);
        const QColor ink = palette().color(QPalette::Text);
        // Asked for when painted rather than copied: the store lets an image go within its bounds.
        const QImage picture = images_->imageFor(address_);
        // The picture comes first, then the person glyph when the name is blank, then the initial.
        // A picture that is missing or has been let go by the store falls back on the next paint.
        if (!picture.isNull()) {
            paintUserAvatar(p, inner, name_, picture);
        } else if (name_.trimmed().isEmpty()) {
            const QPixmap glyph = kit::ui::IconFont::instance().pixmap(kMeIcon, 20, ink, devicePixelRatioF());
            p.drawPixmap(QPointF(inner.center().x() - 10, inner.center().y() - 10), glyph);
        } else {
            p.setPen(ink);
            p.drawText(inner, Qt::AlignCenter, initial());
        }
    }

private:
    // Runs for a new address and again when the store reports an arrival, since a picture asked
    // for now may only come later.
    void showImage() {
        setProperty("showsImage", !images_->imageFor(address_).isNull());
        update();
    }

    AvatarImages* images_;
    std::optional<QString> address_;
    bool ring_ = false;
    QString name_;
};

} // namespace

MainShell::MainShell(kit::router::StatefulNavigationShell* shell, kit::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), shell_(shell), container_(container) {
    setObjectName(QStringLiteral("mainShell"));
    refCount_ = &container_.notifier(chatRefCountProvider);
    // The opener runs detached and can outlast the shell, so it gets a QPointer and not a plain
    // pointer. setExternalOpener() replaces this default.
    openExternal_ = [this](const QString& url) {
        kit::startDetached("main_shell", openOutside(QUrl(url), QPointer<QWidget>(this)));
    };

    gate_ = new QStackedLayout(this);
    frame_ = new QWidget(this);
    frame_->setObjectName(QStringLiteral("mainShellFrame"));
    gate_->addWidget(frame_);

    grid_ = new QGridLayout(frame_);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(0);
    buildRail();
    divider_ = new QWidget(frame_);
    divider_->setObjectName(QStringLiteral("railDivider"));
    divider_->setFixedWidth(1);
    divider_->setAttribute(Qt::WA_StyledBackground);
    divider_->setStyleSheet(QStringLiteral("background-color: palette(midlight);")); // outline variant
    buildBottomBar();
    grid_->addWidget(rail_, 0, 0);
    grid_->addWidget(divider_, 0, 1);
    if (shell_)
        grid_->addWidget(shell_, 0, 2);
    grid_->setColumnStretch(2, 1);
    grid_->setRowStretch(0, 1);
    // Spans the rail, divider and content columns, so the bar takes the full width. Hidden widgets
    // take no room in the grid, which lets one grid serve both layouts.
    grid_->addWidget(bottomBar_, 1, 0, 1, 3);

    if (shell_) {
        connect(shell_, &kit::router::StatefulNavigationShell::currentIndexChanged, this, [this] {
            refreshSelection();
            scheduleReconcile();
        });
        if (auto* router = shell_->router())
            connect(router, &kit::router::Router::locationChanged, this, [this] {
                // Moving between the profile and the settings changes the location but not the
                // branch index, as both live in one branch. The index signal alone would leave the
                // wrong entry lit.
                refreshSelection();
                scheduleReconcile();
            });
    }
    for (const AppTab& tab : appTabs())
        if (tab.badge)
            subscriptions_.push_back(container_.watch(*tab.badge, [this](const int&) { refreshBadges(); }));
    subscriptions_.push_back(appUpdateRequired().watch([this](const bool&) { refreshUpdateGate(); }));
    // The rail shows the member's initial until the avatar of the profile area exists.
    auto* avatar = static_cast<ProfileAvatarButton*>(avatarButton_);
    subscriptions_.push_back(container_.listen(
        redirectSessionProvider,
        [avatar](const RedirectSession*, const RedirectSession& session) { avatar->setName(session.memberName); },
        true));
    // And the member's picture, which a new upload changes without a new session.
    subscriptions_.push_back(container_.listen(
        authControllerProvider,
        [avatar](const kit::AsyncValue<AuthState>*, const kit::AsyncValue<AuthState>& next) {
            // A state with neither a value nor an error leaves the address alone, so the picture
            // stays during such a load. A value without a user clears it, as an error does.
            if (const AuthState* state = next.valueOrNull())
                avatar->setImageUrl(state->user ? state->user->profileImage : std::nullopt);
            else if (next.hasError())
                avatar->setImageUrl(std::nullopt);
        },
        true));
    // Does nothing while the shell has no window around it; showEvent() tries again.
    watchWindow();

    bindTexts(this, [this](const AppLocalizations& l10n) { applyTexts(l10n); });
    refreshBadges();
    refreshSelection();
    refreshUpdateGate();
    // wide_ starts false and resizeEvent() acts only on a difference, so without this call a
    // window that opens narrow would keep the rail and the bar both visible.
    applyLayout();
    scheduleReconcile();
}

MainShell::~MainShell() {
    if (holding_) {
        holding_ = false;
        // Not inside the teardown: the release may close the connection and touch other state.
        const kit::LifeToken containerAlive = container_.token();
        // The timer fires after this object is gone, so the lambda captures copies and never the
        // shell, and qApp is the timer's context. The token guards the counter, which is reached
        // through the container and must not be used once that has ended.
        ChatRefCountController* counter = refCount_;
        QTimer::singleShot(0, qApp, [counter, containerAlive] {
            if (containerAlive)
                counter->release();
        });
    }
}

void MainShell::buildRail() {
    rail_ = new kit::ui::NavRail(frame_);
    rail_->addSpacing(12);
    const auto& tabs = appTabs();
    // Slots follow the tab order, not the order on the rail. A tab placed in neither group keeps a
    // null slot, and counterpartOf() takes null to mean the avatar, so code that walks this list
    // must check for null.
    tabButtons_.assign(tabs.size(), nullptr);
    const auto addTabs = [&](RailPlace place) {
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            if (tabs[i].railPlace != place)
                continue;
            tabButtons_[i] = rail_->addButton(tabs[i].railIcon, {});
            tabButtons_[i]->setObjectName(tabs[i].railName);
            // i is captured by value and is the branch number as well, so a tab in the lower group
            // still opens its own branch.
            connect(tabButtons_[i], &QAbstractButton::clicked, this, [this, i] { onTabTapped(int(i)); });
        }
    };
    // The order of these calls is the order from top to bottom: upper tabs, free space, web, lower
    // tabs, settings, avatar.
    addTabs(RailPlace::Upper);
    rail_->addStretch();
    webButton_ = rail_->addButton(kWebIcon, {});
    addTabs(RailPlace::Lower);
    settingsButton_ = rail_->addButton(kSettingsIcon, {});
    rail_->addSpacing(4);
    avatarButton_ = new ProfileAvatarButton(container_, rail_);
    rail_->addWidget(avatarButton_);
    rail_->addSpacing(16);
    webButton_->setObjectName(QStringLiteral("railOpenOnWeb"));
    settingsButton_->setObjectName(QStringLiteral("railSettings"));
    connect(avatarButton_, &QAbstractButton::clicked, this, [this] { onTabTapped(profileBranch()); });
    connect(webButton_, &QAbstractButton::clicked, this, [this] { openOnTheWeb(); });
    connect(settingsButton_, &QAbstractButton::clicked, this, [this] {
        // Settings has no branch of its own, so it is reached by location instead of by
        // onTabTapped().
        if (shell_ && shell_->router())
            shell_->router()->go(QStringLiteral("/settings"));
    });
}

void MainShell::buildBottomBar() {
    bottomBar_ = new kit::ui::BottomNavBar(frame_);
    // One item per tab in the same order, so a bar index can be passed on as a branch index
    // unchanged.
    for (const AppTab& tab : appTabs())
        bottomBar_->addItem(tab.barIcon, {});
    connect(bottomBar_, &kit::ui::BottomNavBar::tabTapped, this, [this](int index) { onTabTapped(index); });
}

// Branches are looked up by path, so no index is fixed here. The tab list and the shell's branches
// must keep the same order, because a tab's index goes straight to goBranch().
int MainShell::messengerBranch() const { return appTabIndex(QStringLiteral("/dm")); }

int MainShell::profileBranch() const { return appTabIndex(QStringLiteral("/me")); }

void MainShell::applyTexts(const AppLocalizations& l10n) {
    const auto& tabs = appTabs();
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        // label is a pointer to a member function of the localizations, so the tab table holds no
        // text and a new language only needs this loop to run again.
        const QString label = (l10n.*tabs[i].label)();
        bottomBar_->item(int(i))->setLabel(label);
        if (tabButtons_[i])
            tabButtons_[i]->setLabel(label);
    }
    const std::pair<kit::ui::RailButton*, QString> actions[] = {
        {webButton_, l10n.shellOpenOnWeb()},
        {settingsButton_, l10n.shellSettings()},
    };
    for (const auto& [button, label] : actions)
        button->setLabel(label);
    kit::ui::setToolTipTold(avatarButton_, l10n.shellMyProfile());
    avatarButton_->setAccessibleName(l10n.shellMyProfile());
}

bool MainShell::onSettings() const {
    if (!shell_ || shell_->currentIndex() != profileBranch() || !shell_->router())
        return false;
    return shell_->router()->currentLocation().startsWith(QLatin1String("/settings"));
}

bool MainShell::profileBranchOnSettings() const {
    // Asks the branch's own navigator, because the router's current location describes the branch
    // now shown and says nothing of a profile branch left in the background.
    const kit::router::Navigator* branch = shell_ ? shell_->branchNavigator(profileBranch()) : nullptr;
    return branch && branch->topLocation().startsWith(QLatin1String("/settings"));
}

void MainShell::refreshSelection() {
    const int current = shell_ ? shell_->currentIndex() : 0;
    // On /settings the index is still the profile's: the settings button is lit, the tab buttons
    // and the avatar ring are not, and the bottom bar, which has no settings item, marks the
    // profile.
    const bool settings = onSettings();
    for (std::size_t i = 0; i < tabButtons_.size(); ++i)
        if (tabButtons_[i])
            tabButtons_[i]->setSelected(!settings && current == int(i));
    webButton_->setSelected(false);
    settingsButton_->setSelected(settings);
    // Keyboard focus left on the rail follows the selection, so it never sits on a tab that is not shown.
    if (auto* focused = qobject_cast<kit::ui::RailButton*>(QApplication::focusWidget());
        focused && focused != webButton_ && focused->parentWidget() == settingsButton_->parentWidget() &&
        !focused->isSelected()) {
        for (kit::ui::RailButton* button : tabButtons_)
            if (button && button->isSelected() && button->isVisible())
                button->setFocus(Qt::OtherFocusReason);
        if (settingsButton_->isSelected())
            settingsButton_->setFocus(Qt::OtherFocusReason);
    }
    static_cast<ProfileAvatarButton*>(avatarButton_)->setRing(current == profileBranch() && !settings);
    bottomBar_->setCurrentIndex(current);
}

void MainShell::refreshBadges() {
    const auto& tabs = appTabs();
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (!tabs[i].badge)
            continue;
        // A change in one badge rereads them all and writes both navigations, so the hidden one is
        // already right when a resize brings it up.
        const int count = container_.read(*tabs[i].badge);
        if (tabButtons_[i])
            tabButtons_[i]->setBadgeCount(count);
        bottomBar_->setBadgeCount(int(i), count);
    }
}

void MainShell::refreshUpdateGate() {
    if (appUpdateRequired().get()) {
        // Built on first need and then kept. The frame stays in the stack behind it, so the
        // branches return as they were if the flag clears.
        if (!updateScreen_) {
            updateScreen_ = new UpdateRequiredScreen(this);
            gate_->addWidget(updateScreen_);
        }
        gate_->setCurrentWidget(updateScreen_);
    } else {
        gate_->setCurrentWidget(frame_);
    }
}

void MainShell::applyLayout() {
    // Set before counterpartOf() is called, which reads wide_ as the layout being entered.
    wide_ = isWideLayout(this);
    // A destination focused on the navigation that goes hands the focus to the same destination on the one
    // that comes, before it is hidden: Qt would pass it on to the next control in the window.
    QWidget* focused = window()->focusWidget();
    QWidget* leaving = wide_ ? static_cast<QWidget*>(bottomBar_) : rail_;
    QWidget* counterpart = focused && leaving->isAncestorOf(focused) ? counterpartOf(focused) : nullptr;
    rail_->setVisible(wide_);
    divider_->setVisible(wide_);
    bottomBar_->setVisible(!wide_);
    if (counterpart) {
        const auto* ring = focused->findChild<kit::ui::FocusRing*>(QString(), Qt::FindDirectChildrenOnly);
        // Passes on how the old entry looked: a visible focus ring hands over a Tab reason, a
        // hidden or absent one a neutral reason.
        counterpart->setFocus(ring && ring->isVisible() ? Qt::TabFocusReason : Qt::OtherFocusReason);
    }
}

QWidget* MainShell::counterpartOf(QWidget* item) const {
    const int current = shell_ ? shell_->currentIndex() : 0;
    if (wide_) {
        // Going wide, the bar item gives its index and the rail button in that slot takes the
        // focus; a null slot leads to the avatar.
        for (int i = 0; i < bottomBar_->count(); ++i)
            if (bottomBar_->item(i) == item)
                return tabButtons_[std::size_t(i)] ? static_cast<QWidget*>(tabButtons_[std::size_t(i)]) : avatarButton_;
        return nullptr;
    }
    if (item == avatarButton_)
        return bottomBar_->item(profileBranch());
    for (std::size_t i = 0; i < tabButtons_.size(); ++i)
        if (tabButtons_[i] == item)
            return bottomBar_->item(int(i));
    // The rail's own actions (open on the web, settings) have no place on the bar: the tab shown takes it.
    return bottomBar_->item(current);
}

void MainShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only crossing the width limit rearranges anything; other resizes are left to the grid.
    if (isWideLayout(this) != wide_)
        applyLayout();
}

void MainShell::onTabTapped(int index) {
    if (!shell_)
        return;
    // The desktop settings screen shares the profile branch, but the profile entry always means the profile:
    // left on settings, the branch would open on them from any other tab.
    if (index == profileBranch() && index != shell_->currentIndex() && profileBranchOnSettings()) {
        if (auto* router = shell_->router())
            router->go(QStringLiteral("/me"));
        refreshSelection();
        scheduleReconcile();
        return;
    }
    // The second argument is true when the tapped branch is already shown. A profile tap on the
    // settings screen comes this way too, as the index is unchanged, and takes the branch back to
    // its first page.
    shell_->goBranch(index, index == shell_->currentIndex());
    refreshSelection();
    scheduleReconcile();
}

void MainShell::openOnTheWeb() {
    // The opener can be set to an empty function, and the button then does nothing.
    if (openExternal_)
        openExternal_(webBaseUrl());
}

void MainShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watchWindow();
}

void MainShell::watchWindow() {
    if (window() == this)
        return;
    followLifecycle(this, lifecycle_, &MainShell::didChangeAppLifecycleState);
}

void MainShell::didChangeAppLifecycleState(AppLifecycleState state) {
    switch (state) {
    case AppLifecycleState::Resumed: {
        // Must be set before reconcile(), which reads it to decide whether the connection is
        // wanted.
        foreground_ = true;
        reconcile();
        // Whatever branch is shown: the list may have changed while away.
        container_.notifier(chatChannelsProvider).refresh();
        break;
    }
    case AppLifecycleState::Paused:
    case AppLifecycleState::Detached:
        foreground_ = false;
        reconcile();
        break;
    // These states leave the flag as it was, so a window that merely loses focus keeps its
    // messenger connection.
    case AppLifecycleState::Inactive:
    case AppLifecycleState::Hidden:
        break;
    }
}

void MainShell::scheduleReconcile() {
    // One tap can ask several times, from the index signal, the location signal and the handler;
    // they share one run on the next turn of the event loop, after the navigation has settled.
    if (reconcileQueued_)
        return;
    reconcileQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so a change caused by the reconcile itself can queue another run.
        reconcileQueued_ = false;
        reconcile();
    });
}

void MainShell::reconcile() {
    if (!shell_)
        return;
    const bool wants = shell_->currentIndex() == messengerBranch() && foreground_;
    // Acts only when the wish and the hold differ, which keeps acquire and release paired.
    // Messenger shown, then paused: wanted is false while held, so it releases once; a second
    // pause changes nothing, and resuming acquires again.
    if (wants && !holding_) {
        refCount_->acquire();
        holding_ = true;
    } else if (!wants && holding_) {
        refCount_->release();
        holding_ = false;
    }
}

} // namespace vl
