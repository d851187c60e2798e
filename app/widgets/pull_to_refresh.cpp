/*
 * Turns drags, wheel turns and refresh keys over a scrolling list into a call of a refresh
 * coroutine. An application-wide event filter sees the input before the widgets do and feeds a
 * pull distance; when the button or the wheel lets go, the distance is compared with the threshold
 * and cleared. Keys and callers skip the distance and start the refresh directly. One flag marks a
 * running refresh: while it is set, pulls are ignored, further refresh calls return at once, and
 * the indicator rests at a fixed place.
 */
#include "app/widgets/pull_to_refresh.h"

#include "app/theme/bind_style.h"
#include "app/widgets/progress_ring.h"
#include "kit/async/detached.h"

#include <QApplication>
#include <QMouseEvent>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace vl {

namespace {
constexpr int kRingSize = 28;
} // namespace

PullToRefresh::PullToRefresh(QAbstractScrollArea* area, std::function<QCoro::Task<void>()> onRefresh, QWidget* parent)
    : PullToRefresh(area, area, std::move(onRefresh), parent) {}

PullToRefresh::PullToRefresh(QWidget* body, QAbstractScrollArea* area, std::function<QCoro::Task<void>()> onRefresh,
                             QWidget* parent)
    : QWidget(parent), body_(body), area_(area), onRefresh_(std::move(onRefresh)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body_);
    indicator_ = new ProgressRing(kRingSize, 3, this);
    indicator_->setObjectName(QStringLiteral("pullRefreshIndicator"));
    indicator_->hide();
    bindStyle(indicator_, [this](const kit::theme::ThemeData& theme) {
        indicator_->setColor(QColor::fromRgba(theme.colors.primary));
    });
    // Wheel turns have no release, so a pause of 250 ms after the last counted turn stands in for
    // one; start() on a running timer begins the wait anew.
    wheelSettle_ = new QTimer(this);
    wheelSettle_->setSingleShot(true);
    wheelSettle_->setInterval(250);
    connect(wheelSettle_, &QTimer::timeout, this, [this] { release(); });
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        auto* shortcut = new QShortcut(keys, this);
        // Anywhere in the window: picking a tab on the rail leaves the focus there. A hidden list does not
        // answer; of two shown at once, the one holding the focus does.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { kit::startDetached("pages", refresh()); });
        connect(shortcut, &QShortcut::activatedAmbiguously, this, [] {
            // Goes by the focus rather than by this instance, since the signal can arrive at
            // either of the tied ones; with the focus outside any pull area, nothing refreshes.
            for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
                if (auto* pull = qobject_cast<PullToRefresh*>(w)) {
                    kit::startDetached("pages", pull->refresh());
                    return;
                }
        });
    }
    // Before the drag scroller, which would take the drag of a scrolling area for itself.
    qApp->installEventFilter(this);
}

bool PullToRefresh::inViewport(QObject* watched) const {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !isVisible())
        return false;
    // When the list is itself the body, its scroll bars lie outside the viewport and need no
    // separate check.
    if (body_ == area_)
        return widget == area_->viewport() || area_->viewport()->isAncestorOf(widget);
    // Anywhere in the body but on a scroll bar, whose drag scrolls.
    if (widget != body_ && !body_->isAncestorOf(widget))
        return false;
    for (QWidget* up = widget; up && up != body_; up = up->parentWidget())
        if (qobject_cast<QScrollBar*>(up))
            return false;
    return true;
}

bool PullToRefresh::atTop() const {
    // A hidden area (its empty state shows instead) has nothing scrolled.
    return !area_->isVisible() || area_->verticalScrollBar()->value() <= area_->verticalScrollBar()->minimum();
}

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        if (!inViewport(watched))
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        tracking_ = true;
        cancelled_ = false;
        // A press its widget ignores passes here again for the parent, so the last one offered it
        // within the viewport is the one followed.
        pressTarget_ = static_cast<QWidget*>(watched);
        pulling_ = false;
        anchorY_ = mouse->globalPosition().toPoint().y();
        return false;
    }
    case QEvent::MouseMove: {
        if (!tracking_ || watched != pressTarget_)
            return false;
        const int y = static_cast<QMouseEvent*>(event)->globalPosition().toPoint().y();
        if (!pulling_) {
            // The pull starts from where the content reached its top, and only past the drag distance, so
            // a click that jitters stays a click.
            if (!atTop() || y < anchorY_) {
                anchorY_ = y;
                return false;
            }
            if (y - anchorY_ < QApplication::startDragDistance())
                return false;
            pulling_ = true;
            if (!cancelled_ && pressTarget_) {
                // The control under the press lets go without a click, as with any drag.
                cancelled_ = true;
                const QPointF away(-100000.0, -100000.0);
                QMouseEvent cancel(QEvent::MouseButtonRelease, away, away, Qt::LeftButton, Qt::NoButton,
                                   Qt::NoModifier);
                // The made-up release goes through this same filter; with tracking on, the release
                // case would take it for the real one and end the pull at its start.
                tracking_ = false;
                QCoreApplication::sendEvent(pressTarget_, &cancel);
                tracking_ = true;
            }
        }
        // The pull is half the pointer's travel: 128 pixels below the anchor give 64, just enough
        // to refresh.
        setPull(std::max(0, (y - anchorY_) / 2));
        if (pull_ == 0) {
            pulling_ = false; // back above the start: scrolling takes over again
            anchorY_ = y;
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!tracking_ || watched != pressTarget_)
            return false;
        tracking_ = false;
        const bool pulled = pulling_;
        pulling_ = false;
        release();
        // The target was already sent a release when the pull began, so the one that ends a pull
        // is swallowed; after a plain click it passes.
        return pulled;
    }
    case QEvent::Wheel: {
        if (!inViewport(watched))
            return false;
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (delta <= 0 || !atTop()) {
            if (pull_ > 0 && delta < 0) {
                setPull(0);
                return true;
            }
            return false;
        }
        // A usual wheel notch reports 120 and so adds 20 pixels: three notches make 60 and spring
        // back, a fourth reaches 80 and refreshes after the pause.
        setPull(pull_ + delta / 6);
        wheelSettle_->start();
        return true;
    }
    default:
        return false;
    }
}

void PullToRefresh::setPull(int pixels) {
    if (refreshing_)
        return;
    pull_ = std::min(pixels, kThreshold * 2);
    indicator_->setVisible(pull_ > 0);
    placeIndicator();
}

void PullToRefresh::release() {
    const bool go = pull_ >= kThreshold;
    setPull(0);
    if (go)
        kit::startDetached("pages", refresh());
}

QCoro::Task<void> PullToRefresh::refresh() {
    if (refreshing_ || !onRefresh_)
        co_return;
    // The widget can be destroyed while the refresh is awaited, so the token is taken first and
    // checked before any member is touched afterwards.
    const kit::LifeToken alive = guard_.token();
    pull_ = 0;
    // Set before the callback runs, so a second trigger in the meantime finds it and returns.
    refreshing_ = true;
    indicator_->show();
    indicator_->raise();
    placeIndicator();
    auto running = onRefresh_();
    try {
        co_await std::move(running);
    } catch (...) {
        if (alive) {
            refreshing_ = false;
            indicator_->hide();
        }
        throw;
    }
    if (!alive)
        co_return;
    refreshing_ = false;
    indicator_->hide();
}

void PullToRefresh::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeIndicator();
}

void PullToRefresh::placeIndicator() {
    // A pull of 10 puts the ring's top at -4 and a pull of 64 puts it at 50, so it slides in from
    // above and stops following at the threshold.
    const int y = refreshing_ ? 16 : std::min(pull_, kThreshold) - kRingSize / 2;
    indicator_->move((width() - kRingSize) / 2, y);
    indicator_->raise();
}

} // namespace vl
