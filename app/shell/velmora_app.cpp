#include "app/shell/velmora_app.h"

#include "app/images/auth_image.h"
#include "app/images/picture_worker.h"
#include "app/images/picture_worker_launch.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/auth/auth_controller.h"
#include "app/meeting_note/meeting_note_recordings.h"
#include "app/screens/home/meeting_note/meeting_note_close_guard.h"
#include "app/shell/update_required_screen.h"
#include "app/shell/app_update_offline_cover.h"
#include "app/api/app_globals.h"
#include "app/api/app_update_signals.h"
#include "app/services/launch_update_check.h"
#include "kit/async/detached.h"
#include "kit/router/navigator.h"
#include "kit/router/router.h"
#include "kit/ui/snack_bar_host.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace vl {

bool isTransitionIntoSignedIn(const RedirectSession* previous, const RedirectSession& next) {
    const bool was = previous && previous->phase == RedirectSession::Phase::Data && previous->isAuthenticated;
    const bool now = next.phase == RedirectSession::Phase::Data && next.isAuthenticated;
    return now && !was;
}

bool isTransitionOutOfSignedIn(const RedirectSession* previous, const RedirectSession& next) {
    const bool was = previous && previous->phase == RedirectSession::Phase::Data && previous->isAuthenticated;
    return was && next.phase == RedirectSession::Phase::Data && !next.isAuthenticated;
}

VelmoraApp::VelmoraApp(kit::ProviderContainer& container, std::shared_ptr<AppBadge> badge, QWidget* parent)
    : QWidget(parent), container_(container), badge_(std::move(badge)) {
    setObjectName(QStringLiteral("velmoraApp"));
    setWindowTitle(QStringLiteral("Velmora"));

    // Keeps the messenger connection machinery alive for the whole life of the root.
    subscriptions_.push_back(container_.watch(chatConnectionProvider, [](const ChatConnection&) {}));
    subscriptions_.push_back(container_.listen(
        appBadgeCountProvider, [this](const int*, const int& count) { pushBadge(count); }, true));
    subscriptions_.push_back(container_.listen(
        redirectSessionProvider, [this](const RedirectSession* previous, const RedirectSession& next) {
            // Images fetched with one member's token are not shown
            // to whoever signs in next.
            // Nor does a picture worker that decoded theirs decode the next member's.
            if (isTransitionOutOfSignedIn(previous, next) || isTransitionIntoSignedIn(previous, next))
                endPictureWorkers();
            if (isTransitionOutOfSignedIn(previous, next)) {
                clearAuthImageCache();
                // An expired sign-in ends the member's recording as
                // a window close does.
                meetingNoteRecordings().shutdown();
            }
            if (!isTransitionIntoSignedIn(previous, next))
                return;
            container_.resetScope(kit::ProviderScope::Session);
            // Audio of this member held in memory goes up under
            // the member's own sign-in.
            const auto auth = container_.read(authControllerProvider);
            if (const AuthState* state = auth.valueOrNull(); state && state->user)
                meetingNoteRecordings().signedIn(state->user->id);
        }));

    // Sign-out ends the member's recording as a window close does, before the token goes: audio not yet
    // uploaded stays on disk for that member's unfinished-recording flow.
    appGlobals().signingOutCallback = [] { meetingNoteRecordings().shutdown(); };
    // Closing the window asks first while a recording holds audio the disk refused and the service has not got.
    guardWindowCloseForMeetingNotes(this);

    router_ = container_.read(routerProvider);

    gate_ = new QStackedLayout(this);
    gate_->setStackingMode(QStackedLayout::StackOne);
    body_ = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(router_->rootNavigator());
    gate_->addWidget(body_);
    offlineCover_ = new AppUpdateOfflineCover([] { kit::startDetached("app_update", runLaunchUpdateCheck()); }, body_);
    offlineCover_->hide();

    // The one host of the whole window: every screen and dialog below finds it unless it has its own, so a
    // message shown just before a screen is replaced stays visible. The window the root is embedded in and
    // the overlays laid over the root reach it too.
    snackBars_ = new kit::ui::SnackBarHost(this, kit::ui::SnackBarScope::Window);
    // Without a picture worker no picture from outside shows: the member is told why, once, not left with a
    // failed face on every picture.
    setPictureWorkerMissingHandler([bars = QPointer<kit::ui::SnackBarHost>(snackBars_)] {
        if (!bars)
            return;
        kit::ui::SnackBarOptions options;
        options.text = currentLocalizations().picturesCannotShow();
        options.persistent = true;
        options.tone = kit::ui::SnackBarTone::Error;
        bars->showSnackBar(options);
    });

    subscriptions_.push_back(appUpdateRequired().watch([this](const bool&) { refreshGate(); }));
    subscriptions_.push_back(appUpdateOffline().watch([this](const bool&) { refreshGate(); }));
    refreshGate();
}

VelmoraApp::~VelmoraApp() {
    // The window is closing: audio not yet uploaded is kept for the unfinished-recording flow.
    meetingNoteRecordings().shutdown();
    meetingNoteRecordings().endRetries();
    appGlobals().signingOutCallback = nullptr;
    subscriptions_.clear();
}

void VelmoraApp::pushBadge(int count) {
    if (badge_)
        badge_->set(count);
}

void VelmoraApp::refreshGate() {
    if (appUpdateRequired().get()) {
        if (!updateScreen_) {
            updateScreen_ = new UpdateRequiredScreen(this);
            gate_->addWidget(updateScreen_);
        }
        gate_->setCurrentWidget(updateScreen_);
        return;
    }
    gate_->setCurrentWidget(body_);
    offlineCover_->setGeometry(body_->rect());
    offlineCover_->setVisible(appUpdateOffline().get());
    if (offlineCover_->isVisible())
        offlineCover_->raise();
}

void VelmoraApp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    offlineCover_->setGeometry(body_->rect());
}

} // namespace vl
