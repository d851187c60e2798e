/*
 * Keeps a stack of pages as child widgets and switches between them at once or with a horizontal
 * slide. push(), pop() and setPages() cut short a slide still running, change pages_, settle the
 * focus and emit stackChanged(). A slide lives in animation_, sliding_ and doomed_, and
 * finishTransition() clears these and leaves just the top page visible. pop() and setPages()
 * complete the removed entries after the signal, so an awaiting coroutine resumes with the new
 * stack in place.
 */
#include "kit/router/navigator.h"

#include <QApplication>
#include <QEasingCurve>
#include <QResizeEvent>
#include <QVariantAnimation>

namespace vl::kit::router {

namespace {

// Slow at both ends, with the control points of the CSS ease-in-out curve. The closing point (1,
// 1) is where an easing curve has to end.
QEasingCurve easeInOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// The first control of `page` that Tab reaches, else the page itself.
QWidget* firstControl(QWidget* page) {
    // The focus chain is a ring that runs beyond the page, so the walk stops on coming back to
    // `page` or on meeting a window outside it.
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (w->isWindow() && !page->isAncestorOf(w))
            break;
        // The mask tests the Tab bit alone: StrongFocus contains it and passes, ClickFocus does
        // not. isVisibleTo(page) ignores whether the page itself is on screen yet.
        if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() &&
            w->isVisibleTo(page))
            return w;
    }
    return page;
}

// isVisible() is false while a parent is hidden, so a control on a covered page fails here until
// that page is shown again.
bool canTakeFocus(const QWidget* w) { return w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus; }

// The control of that name shown in `page` that replaced an opener rebuilt while covered; none when the name
// is not one control's alone.
QWidget* rebuiltOpener(QWidget* page, const QString& name) {
    if (!page || name.isEmpty())
        return nullptr;
    QWidget* found = nullptr;
    for (QWidget* w : page->findChildren<QWidget*>(name)) {
        // Namesakes that cannot take the focus do not count as duplicates: one usable and one
        // hidden still gives the usable one.
        if (!canTakeFocus(w))
            continue;
        if (found)
            return nullptr;
        found = w;
    }
    return found;
}

} // namespace

Navigator::Navigator(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("navigator")); }

Navigator::~Navigator() {
    if (animation_) {
        animation_->stop();
    }
    // Awaiting pushes learn their page went away without a result.
    auto pages = std::move(pages_);
    // complete() resumes a waiter at once. With the pages already moved out, a waiter that looks
    // at this navigator finds an empty stack.
    for (auto& page : pages) {
        page->completion.complete();
    }
}

QWidget* Navigator::topWidget() const { return pages_.empty() ? nullptr : pages_.back()->widget.data(); }

QWidget* Navigator::widgetAt(int index) const {
    return index >= 0 && index < count() ? pages_[index]->widget.data() : nullptr;
}

QString Navigator::topLocation() const { return pages_.empty() ? QString() : pages_.back()->location; }

bool Navigator::isAnimating() const { return animation_ && animation_->state() == QAbstractAnimation::Running; }

// Builds the widget on first use, or again if it has been destroyed since, and lays it over the
// others at full size. With no builder, or one that returns null, a blank widget stands in, so
// callers can rely on entry.widget being set.
void Navigator::show(PageEntry& entry) {
    if (!entry.widget) {
        entry.widget = entry.build ? entry.build() : nullptr;
        if (!entry.widget) {
            entry.widget = new QWidget;
        }
    }
    // A change of parent hides a widget, so show() has to come after it.
    entry.widget->setParent(this);
    entry.widget->setGeometry(rect());
    entry.widget->show();
    entry.widget->raise();
}

// Jumps to the end state of a running slide; with none running it just sets the visibility again,
// so it can be called repeatedly. Stopping early does not emit finished(), so a slide cut short
// gives no transitionFinished().
void Navigator::finishTransition() {
    if (animation_) {
        animation_->stop();
        // This also runs from the animation's own finished() signal, so the object must outlive
        // the call.
        animation_->deleteLater();
        animation_ = nullptr;
    }
    if (sliding_) {
        sliding_->move(0, 0);
        sliding_ = nullptr;
    }
    if (doomed_) {
        doomed_->hide();
        doomed_->deleteLater();
        doomed_ = nullptr;
    }
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        if (QWidget* widget = pages_[i]->widget) {
            const bool top = i + 1 == pages_.size();
            widget->setVisible(top);
            if (top) {
                widget->raise();
                widget->move(0, 0);
            }
        }
    }
}

void Navigator::startSlide(QWidget* page, bool entering, QWidget* destroyAfter) {
    finishTransition();
    // The page below stays visible while the slide runs.
    if (pages_.size() >= (entering ? 2u : 1u)) {
        // An entering page is already on the stack, a leaving one already off it. Pushing a second
        // page gives 2 - 2 = 0, and popping back to one page gives 1 - 1 = 0.
        const std::size_t below = pages_.size() - (entering ? 2 : 1);
        if (QWidget* widget = pages_[below]->widget) {
            widget->setGeometry(rect());
            widget->show();
        }
    }
    page->show();
    page->raise();
    sliding_ = page;
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kSlideDurationMs);
    animation->setEasingCurve(easeInOut());
    animation->setStartValue(entering ? 1.0 : 0.0);
    animation->setEndValue(entering ? 0.0 : 1.0);
    QPointer<QWidget> target = page;
    connect(animation, &QVariantAnimation::valueChanged, this, [this, target](const QVariant& value) {
        if (target) {
            // The value is a share of the width: at 0.5 in a navigator 800 wide the page stands at
            // x = 400. Reading width() on each tick lets the slide follow a resize.
            target->move(int(value.toDouble() * width()), 0);
        }
    });
    // Set after the finishTransition() above, which would otherwise destroy the page before it
    // slid out.
    doomed_ = destroyAfter;
    connect(animation, &QVariantAnimation::finished, this, [this] {
        finishTransition();
        emit transitionFinished();
    });
    animation_ = animation;
    page->move(entering ? width() : 0, 0);
    animation->start();
}

bool Navigator::holdsFocus(const QWidget* widget) const {
    // The window remembers its focus widget while inactive, so the answer holds with the
    // application in the background.
    const QWidget* focused = window()->focusWidget();
    return widget && focused && (focused == widget || widget->isAncestorOf(focused));
}

void Navigator::focusPage(QWidget* page) {
    // Only while on screen, and never out of another window (a dialog) that holds the focus.
    const QWidget* active = QApplication::activeWindow();
    if (!page || !isVisible() || (active && active != window()))
        return;
    firstControl(page)->setFocus(Qt::OtherFocusReason);
}

void Navigator::focusTop() { focusPage(topWidget()); }

Completion Navigator::push(PageEntry entry) {
    auto owned = std::make_unique<PageEntry>(std::move(entry));
    // The copy shares its state with the entry, so the caller can still await it once the entry is
    // gone.
    Completion completion = owned->completion;
    // Noted before focusPage() below moves the focus into the new page.
    owned->opener = window()->focusWidget();
    if (owned->opener)
        owned->openerName = owned->opener->objectName();
    pages_.push_back(std::move(owned));
    PageEntry& top = *pages_.back();
    finishTransition();
    show(top);
    // Before the page below is hidden, so the focus never passes through whatever follows it.
    focusPage(top.widget);
    if (top.transition == PageTransition::SlideRight && pages_.size() > 1 && isVisible()) {
        startSlide(top.widget, true, nullptr);
    } else {
        finishTransition();
    }
    emit stackChanged();
    return completion;
}

bool Navigator::pop(std::any result) {
    if (!canPop()) {
        return false;
    }
    finishTransition();
    std::unique_ptr<PageEntry> popped = std::move(pages_.back());
    pages_.pop_back();
    QWidget* widget = popped->widget;
    // Asked before the page is hidden, because hiding a focused widget makes Qt move the focus
    // elsewhere.
    const bool hadFocus = holdsFocus(widget);
    if (widget && popped->transition == PageTransition::SlideRight && isVisible()) {
        popped->widget = nullptr; // the slide owns it now
        startSlide(widget, false, widget);
    } else {
        finishTransition();
    }
    if (hadFocus) {
        QWidget* opener = popped->opener;
        // The page below has been shown again by now, which canTakeFocus() depends on. An opener
        // that is gone, disabled or in another window is looked up by name instead.
        if (!opener || opener->window() != window() || !canTakeFocus(opener))
            opener = rebuiltOpener(topWidget(), popped->openerName);
        if (opener)
            opener->setFocus(Qt::OtherFocusReason);
        else
            focusTop();
    }
    emit stackChanged();
    Completion completion = popped->completion;
    // Must come before dropEntry(), which completes with an empty value: the first call wins, so
    // the other order would lose the result.
    completion.complete(std::move(result));
    dropEntry(std::move(popped));
    return true;
}

void Navigator::dropEntry(std::unique_ptr<PageEntry> entry) {
    if (entry->widget) {
        entry->widget->hide();
        entry->widget->deleteLater();
    }
    entry->completion.complete();
}

void Navigator::setPages(std::vector<PageEntry> entries) {
    finishTransition();
    const QPointer<QWidget> focused = window()->focusWidget();
    const bool hadFocus = holdsFocus(this);
    std::vector<std::unique_ptr<PageEntry>> next;
    std::vector<std::unique_ptr<PageEntry>> dropped;
    std::size_t keep = 0;
    // Stops at the first key that differs: going from keys a, b, c to a, d, c keeps a alone, and
    // both b and c are dropped.
    while (keep < entries.size() && keep < pages_.size() && pages_[keep]->key == entries[keep].key) {
        // A kept page takes over just the new location. Its widget, transition and completion
        // stay, and the rest of the new entry is discarded.
        pages_[keep]->location = entries[keep].location;
        next.push_back(std::move(pages_[keep]));
        ++keep;
    }
    for (std::size_t i = keep; i < pages_.size(); ++i) {
        dropped.push_back(std::move(pages_[i]));
    }
    for (std::size_t i = keep; i < entries.size(); ++i) {
        next.push_back(std::make_unique<PageEntry>(std::move(entries[i])));
    }
    pages_ = std::move(next);
    // Build from the bottom up so each page exists even while covered.
    for (auto& page : pages_) {
        show(*page);
    }
    finishTransition();
    // The focus was on a page now covered or dropped: the page shown takes it.
    if (hadFocus && (!focused || !focused->isVisible()))
        focusTop();
    emit stackChanged();
    for (auto& page : dropped) {
        dropEntry(std::move(page));
    }
}

void Navigator::popToRoot() {
    if (pages_.size() <= 1) {
        return;
    }
    std::vector<PageEntry> keep;
    PageEntry first;
    // The key matches the page already at the bottom, so setPages() reuses its widget and this
    // entry needs no builder.
    first.key = pages_.front()->key;
    first.location = pages_.front()->location;
    keep.push_back(std::move(first));
    setPages(std::move(keep));
}

void Navigator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutPages();
}

void Navigator::layoutPages() {
    for (auto& page : pages_) {
        if (page->widget) {
            // A sliding page keeps its current x, as resetting it to 0 would make it jump until
            // the next tick.
            const int x = page->widget == sliding_ ? page->widget->x() : 0;
            page->widget->setGeometry(x, 0, width(), height());
        }
    }
}

} // namespace vl::kit::router
