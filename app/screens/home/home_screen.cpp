/*
 * Lays out the home dashboard as one scrolling column inside a pull-to-refresh wrapper and decides
 * what its pages area shows. The sections read their own data; for the pages area the screen
 * watches the page list and presentPages() switches a stack between skeleton, error, empty and
 * data faces. onRefresh() invalidates the providers, so the watchers redraw, and stays pending
 * until the pull gesture may end. A failed page list leaves the greeting, summary, actions and
 * tools in place.
 */
#include "app/screens/home/home_screen.h"

#include "app/chat/chat_channels.h"
#include "app/l10n/bind_text.h"
#include "app/notifications/daily_digest_controller.h"
#include "app/screens/home/home_format.h"
#include "app/screens/home/home_sections.h"
#include "app/notifications/notification_controller.h"
#include "app/page_list/page_controller.h"
#include "app/widgets/pull_to_refresh.h"
#include "app/tools/torvel_tools_controller.h"
#include "app/state/user_preference_controller.h"
#include "app/theme/bind_style.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <chrono>
#include <optional>

namespace vl {

namespace {

// Placeholder for the first page load: two bars 72 pixels high over the full width, then one 48
// high and at most 220 wide, set to the left.
QWidget* skeletonBars(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("homeSkeleton"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    QList<QFrame*> bars;
    for (int i = 0; i < 3; ++i) {
        auto* bar = new QFrame(box);
        bar->setFixedHeight(i == 2 ? 48 : 72);
        if (i == 2)
            bar->setMaximumWidth(220);
        bars.append(bar);
        column->addWidget(bar, 0, i == 2 ? Qt::AlignLeft : Qt::Alignment());
    }
    bindStyle(box, [bars](const kit::theme::ThemeData& t) {
        for (QFrame* bar : bars)
            bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;")
                                   .arg(QColor::fromRgba(t.colors.surfaceContainerHigh).name()));
    });
    return box;
}

} // namespace

HomeScreen::HomeScreen(kit::ProviderContainer& container, RouterSlot router, QWidget* parent)
    : QWidget(parent), container_(container), router_(std::move(router)) {
    setObjectName(QStringLiteral("homeScreen"));
    const HomeNavigation nav{router_};
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    // The content takes the viewport's width, and with the horizontal bar off nothing could scroll
    // sideways, so the sections have to shrink their texts to fit.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll_);
    content->setObjectName(QStringLiteral("homeContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 24);
    column->setSpacing(20);

    greeting_ = new HomeGreetingHeader(container_, nav, content);
    column->addWidget(greeting_);
    column->addWidget(new HomeNotificationSummary(container_, nav, content));
    column->addWidget(new HomeQuickActions(container_, nav, content));
    column->addWidget(new HomeToolsSection(container_, nav, content));

    auto* pagesArea = new QWidget(content);
    pagesFaces_ = new QStackedLayout(pagesArea);
    skeleton_ = skeletonBars(pagesArea);
    pagesFaces_->addWidget(skeleton_);

    pagesError_ = new QWidget(pagesArea);
    pagesError_->setObjectName(QStringLiteral("homePagesError"));
    auto* error = new QVBoxLayout(pagesError_);
    auto* errorIcon = new QLabel(pagesError_);
    errorIcon->setAlignment(Qt::AlignCenter);
    auto* errorText = new QLabel(pagesError_);
    errorText->setAlignment(Qt::AlignCenter);
    bindText(errorText, [](const AppLocalizations& l) { return l.homeLoadFailed(); });
    auto* retry = new QPushButton(pagesError_);
    retry->setObjectName(QStringLiteral("homePagesRetry"));
    retry->setProperty("variant", "text");
    retry->setFlat(true);
    kit::ui::drawFocusRing(retry);
    bindText(retry, [](const AppLocalizations& l) { return l.homeTryAgain(); });
    // Asks for a new page load. The watch set up at the end of the constructor then brings the
    // outcome to presentPages(), so the button changes no face itself.
    connect(retry, &QPushButton::clicked, this, [this] { container_.invalidate(pageControllerProvider); });
    error->addWidget(errorIcon);
    error->addWidget(errorText);
    error->addWidget(retry, 0, Qt::AlignCenter);
    bindStyle(errorIcon, [errorIcon](const kit::theme::ThemeData& t) {
        errorIcon->setPixmap(kit::ui::IconFont::instance().pixmap(
            QStringLiteral("circle-alert"), 32, QColor::fromRgba(t.colors.error), errorIcon->devicePixelRatioF()));
    });
    pagesFaces_->addWidget(pagesError_);

    pagesEmpty_ = new QWidget(pagesArea);
    pagesEmpty_->setObjectName(QStringLiteral("homePagesEmpty"));
    auto* empty = new QVBoxLayout(pagesEmpty_);
    auto* emptyText = new QLabel(pagesEmpty_);
    emptyText->setAlignment(Qt::AlignCenter);
    bindText(emptyText, [](const AppLocalizations& l) { return l.homeNothingYet(); });
    auto* create = new QPushButton(pagesEmpty_);
    create->setObjectName(QStringLiteral("homeCreateFirstPage"));
    create->setProperty("variant", "outlined");
    kit::ui::drawFocusRing(create);
    bindText(create, [](const AppLocalizations& l) { return l.homeCreateFirstPage(); });
    connect(create, &QPushButton::clicked, this, [nav] { nav.go(QStringLiteral("/page")); });
    empty->addSpacing(24);
    empty->addWidget(emptyText);
    empty->addWidget(create, 0, Qt::AlignCenter);
    pagesFaces_->addWidget(pagesEmpty_);

    pagesData_ = new QWidget(pagesArea);
    auto* data = new QVBoxLayout(pagesData_);
    data->setContentsMargins(0, 0, 0, 0);
    data->setSpacing(20);
    data->addWidget(new HomeFavoritesSection(container_, nav, pagesData_));
    data->addWidget(new HomeRecentPagesSection(container_, nav, pagesData_));
    pagesFaces_->addWidget(pagesData_);
    column->addWidget(pagesArea);
    column->addStretch();
    scroll_->setWidget(content);

    pull_ = new PullToRefresh(
        scroll_, [this]() -> QCoro::Task<void> { return onRefresh(); }, this);
    outer->addWidget(pull_);

    bindStyle(this, [this](const kit::theme::ThemeData& t) {
        setStyleSheet(QStringLiteral("QWidget#homeScreen, QWidget#homeContent { background: %1; }")
                          .arg(QColor::fromRgba(t.scaffoldBackground).name()));
    });

    // Watching keeps the once-a-day trigger running while the dashboard is shown.
    digest_ = container_.watch(dailyDigestProvider, [](const kit::AsyncValue<DailyDigestRun>&) {});
    pages_ =
        container_.watch(pageControllerProvider, [this](const kit::AsyncValue<QList<PageDto>>&) { presentPages(); });
    // Shows the state the provider already holds, without waiting for its next change.
    presentPages();
}

HomeScreen::~HomeScreen() = default;

// The date and greeting follow this clock. The relative times on page cards and rows read the
// system clock instead.
void HomeScreen::setClock(Clock clock) { greeting_->setClock(std::move(clock)); }

// Picks the face in a fixed order: loading without an error first, then an error with nothing
// held, then the pages. An error that still holds pages passes the second test and goes on showing
// them, so a failed reload does not take the list away.
void HomeScreen::presentPages() {
    const auto value = container_.read(pageControllerProvider);
    const QList<PageDto>* pages = value.valueOrNull();
    if (value.isLoading() && !value.hasError()) {
        // A reload keeps what is shown; only the very first load shows the skeleton.
        if (!pagesLoaded_)
            pagesFaces_->setCurrentWidget(skeleton_);
        return;
    }
    if (value.hasError() && !pages) {
        pagesFaces_->setCurrentWidget(pagesError_);
        // The error counts as a first result too. After Retry the error face therefore stays until
        // the new load ends, instead of giving way to the skeleton.
        pagesLoaded_ = true;
        return;
    }
    if (!pages)
        return;
    pagesLoaded_ = true;
    pagesFaces_->setCurrentWidget(pages->isEmpty() ? pagesEmpty_ : pagesData_);
}

QCoro::Task<void> HomeScreen::onRefresh() {
    // The token lives in the coroutine's frame to its end. From the first suspension on, the code
    // uses locals alone and reads no member of the screen.
    const kit::LifeToken token = guard_.token();
    container_.invalidate(notificationControllerProvider);
    container_.invalidate(pageControllerProvider);
    container_.invalidate(userPreferenceControllerProvider);
    container_.invalidate(torvelToolsProvider);
    // The channel refresh and the 300 ms run together; the gesture ends when both have, so it never flickers.
    // Without a messenger member the channel list has no client to ask.
    const bool hasChatMember = container_.read(currentChatUserIdProvider).has_value();
    std::optional<QCoro::Task<>> channels;
    // The refresh is called here and awaited further down, once the timer has started, so its
    // duration counts towards the 300 ms.
    if (hasChatMember)
        channels.emplace(container_.notifier(chatChannelsProvider).refreshNow());
    QElapsedTimer started;
    started.start();
    if (channels) {
        // An exception is swallowed here so that the remaining wait still runs and the gesture
        // ends in the ordinary way.
        try {
            co_await std::move(*channels);
        } catch (...) {
            // The channel list reports its own failures.
        }
    }
    // A coarse timer may fire a little early, so wait out whatever is left.
    for (qint64 left = 300 - started.elapsed(); left > 0; left = 300 - started.elapsed()) {
        // If the channels took 120 ms, 180 are left and the sleep lasts 181. The loop then
        // measures again and sleeps once more only if time remains.
        auto delay = QCoro::sleepFor(std::chrono::milliseconds(left + 1));
        co_await std::move(delay);
    }
    Q_UNUSED(token);
}

} // namespace vl
