#include "kit/ui/modal_overlay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <utility>

namespace vl::kit::ui {

namespace {

QList<QPointer<ModalOverlay>>& openOverlays() {
    static QList<QPointer<ModalOverlay>> overlays;
    return overlays;
}

constexpr int kWindowMargin = 16;

bool isInside(const QObject* object, const QWidget* ancestor) {
    for (auto* o = object; o; o = o->parent()) {
        if (o == ancestor) {
            return true;
        }
    }
    return false;
}

// A still picture of a view, in its place.
class StillPicture : public QWidget {
public:
    StillPicture(QWidget* view, QImage picture) : QWidget(view->parentWidget()), picture_(std::move(picture)) {
        setObjectName(QStringLiteral("modalOverlayStill"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(view->geometry());
        stackUnder(view);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), picture_);
    }

private:
    QImage picture_;
};

// Gives the focus back to a control switched off while an overlay was up (a button busy with the work the
// overlay asked about) once it is on again, unless the member has moved the focus since the overlay closed.
class FocusReturn : public QObject {
public:
    FocusReturn(QWidget* target, QWidget* interim) : QObject(target), target_(target), interim_(interim) {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == target_ && event->type() == QEvent::EnabledChange && target_->isEnabled()) {
            if (target_->isVisible() && target_->window()->focusWidget() == interim_)
                target_->setFocus(Qt::OtherFocusReason);
            deleteLater();
        }
        return false;
    }

private:
    QWidget* target_;
    QPointer<QWidget> interim_;
};

} // namespace

ModalOverlay::ModalOverlay(QWidget* context)
    : QWidget(context ? context->window() : nullptr),
      panel_(new QFrame(this)),
      window_(context ? context->window() : nullptr) {
    setObjectName(QStringLiteral("modalOverlay"));
    panel_->setObjectName(QStringLiteral("modalPanel"));
    panel_->setAutoFillBackground(true);
    panel_->setFrameShape(QFrame::StyledPanel);
    // Texts, fonts and lines change after opening (theme, language, an error line): refit the panel.
    panel_->installEventFilter(this);
    setAttribute(Qt::WA_DeleteOnClose);
    hide();
}

ModalOverlay::~ModalOverlay() {
    uncoverStackedViews();
    qApp->removeEventFilter(this);
    openOverlays().removeAll(this);
    openOverlays().removeAll(nullptr);
    // An awaiting caller learns the overlay went away without a result.
    completion_.complete();
}

ModalOverlay* ModalOverlay::topmost() {
    auto& overlays = openOverlays();
    overlays.removeAll(nullptr);
    return overlays.isEmpty() ? nullptr : overlays.back().data();
}

void ModalOverlay::open() {
    if (window_) {
        window_->installEventFilter(this);
        setGeometry(window_->rect());
    }
    qApp->installEventFilter(this);
    // The window's own focus: the application's is empty while another program's window is active, and the
    // focus would then come back to the window's first control once it is active again.
    returnFocus_ = window_ ? window_->focusWidget() : QApplication::focusWidget();
    openOverlays().append(this);
    layoutPanel();
    show();
    raise();
    if (firstFocus_ && firstFocus_->isVisibleTo(panel_) && firstFocus_->isEnabled())
        firstFocus_->setFocus(Qt::OtherFocusReason);
    else
        focusPanel(true, Qt::OtherFocusReason);
    // Covered once the focus is in the panel: hiding a view that holds it would hand it to the next control.
    coverStackedViews();
}

void ModalOverlay::finish(std::any result) {
    if (completion_.isDone()) {
        return;
    }
    qApp->removeEventFilter(this);
    openOverlays().removeAll(this);
    // Focus goes back where it was, not to the window's first control (a rail button the member never chose),
    // and before the overlay hides, which would hand it to the next control first.
    uncoverStackedViews();
    QPointer<QWidget> backOnceOn;
    if (returnFocus_ && returnFocus_->isVisible()) {
        if (returnFocus_->isEnabled())
            returnFocus_->setFocus(Qt::OtherFocusReason);
        else
            backOnceOn = returnFocus_; // it cannot take the focus while off
    }
    hide();
    if (backOnceOn)
        new FocusReturn(backOnceOn, window_ ? window_->focusWidget() : QApplication::focusWidget());
    close();
    // Copy first: resuming the caller may lead to this overlay being deleted.
    router::Completion completion = completion_;
    emit closed();
    completion.complete(std::move(result));
}

bool ModalOverlay::requestDismiss() {
    if (!dismissible_ || busy_ || isFinished()) {
        return false;
    }
    finish();
    return true;
}

QCoro::Task<std::any> ModalOverlay::exec() {
    router::Completion completion = completion_;
    open();
    co_return co_await completion;
}

QRect ModalOverlay::panelGeometry() const {
    // The height is asked for the width the panel really gets (its maximum and a margin to the window's
    // edges included), or wrapped lines would not fit and overlap.
    const QSize hint = panel_->sizeHint();
    const int widest = std::max(0, std::min(panel_->maximumWidth(), width() - 2 * kWindowMargin));
    const int w = std::min(std::max(hint.width(), panel_->minimumWidth()), widest);
    const int h = std::min(panel_->heightForWidth(w) > 0 ? panel_->heightForWidth(w) : hint.height(), height());
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void ModalOverlay::layoutPanel() { panel_->setGeometry(panelGeometry()); }

void ModalOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), backdrop_);
}

void ModalOverlay::mousePressEvent(QMouseEvent* event) {
    if (!panel_->geometry().contains(event->position().toPoint())) {
        requestDismiss();
    }
    event->accept();
}

void ModalOverlay::coverStackedViews() {
    // The display composes a view that stacks on top over the whole window, whatever is raised above it in
    // the widget tree; its picture is drawn like any other widget, under the backdrop.
    if (!window_)
        return;
    for (QWidget* view : window_->findChildren<QWidget*>()) {
        if (!view->testAttribute(Qt::WA_AlwaysStackOnTop) || !view->isVisible() || !view->parentWidget() ||
            isInside(view, this))
            continue;
        auto* still = new StillPicture(view, view->grab().toImage());
        still->show();
        view->hide();
        stackedViews_.append(view);
        stills_.append(still);
    }
}

void ModalOverlay::uncoverStackedViews() {
    for (const QPointer<QWidget>& view : std::exchange(stackedViews_, {}))
        if (view)
            view->show();
    for (const QPointer<QWidget>& still : std::exchange(stills_, {}))
        delete still.data();
}

void ModalOverlay::focusFirstControl() {
    if (firstFocus_ && firstFocus_->isVisibleTo(panel_) && firstFocus_->isEnabled()) {
        firstFocus_->setFocus(Qt::OtherFocusReason);
        return;
    }
    panel_->setFocus(Qt::OtherFocusReason); // not in the chain: the walk starts at its front
    focusPanel(true, Qt::OtherFocusReason);
}

bool ModalOverlay::focusNextPrevChild(bool next) {
    if (isFinished() || !isVisible())
        return QWidget::focusNextPrevChild(next);
    QWidget* current = window_ ? window_->focusWidget() : QApplication::focusWidget();
    if (current && isInside(current, panel_) && (!current->isEnabled() || !current->isVisible())) {
        // Taken from under the member (a button switched off, a step that went away): the panel, which reads
        // as the dialog, holds it until the dialog puts it where the answer is.
        panel_->setFocus(Qt::OtherFocusReason);
        return true;
    }
    focusPanel(next, next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void ModalOverlay::focusPanel(bool forward, Qt::FocusReason reason) {
    QList<QWidget*> chain;
    for (QWidget* w = panel_->nextInFocusChain(); w && w != panel_; w = w->nextInFocusChain()) {
        if (isInside(w, panel_) && w->isVisibleTo(panel_) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            chain.append(w);
        }
    }
    if (chain.isEmpty()) {
        setFocus(reason);
        return;
    }
    QWidget* current = window_ ? window_->focusWidget() : QApplication::focusWidget();
    const int at = chain.indexOf(current);
    QWidget* next = nullptr;
    if (at < 0) {
        next = forward ? chain.front() : chain.back();
    } else {
        next = chain[(at + (forward ? 1 : chain.size() - 1)) % chain.size()];
    }
    next->setFocus(reason);
}

bool ModalOverlay::handleKey(QKeyEvent* event, QObject* receiver) {
    switch (event->key()) {
    case Qt::Key_Escape:
        requestDismiss();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        const bool forward = event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
        focusPanel(forward, forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        if (!isInside(receiver, panel_)) {
            break;
        }
        if (qobject_cast<QTextEdit*>(receiver) || qobject_cast<QPlainTextEdit*>(receiver)) {
            return false;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(receiver)) {
            button->click();
            return true;
        }
        if (defaultButton_ && defaultButton_->isEnabled()) {
            defaultButton_->click();
            return true;
        }
        return false;
    }
    default:
        break;
    }
    // Keys aimed behind the overlay never reach the covered screen.
    return !isInside(receiver, this);
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_ && event->type() == QEvent::LayoutRequest && isVisible() && !fitting_) {
        // Let the panel's own layout settle first, then size the panel to it.
        fitting_ = true;
        if (QLayout* layout = panel_->layout())
            layout->activate();
        layoutPanel();
        fitting_ = false;
    }
    if (watched == window_ && event->type() == QEvent::Resize) {
        setGeometry(window_->rect());
        layoutPanel();
    }
    if (event->type() == QEvent::KeyPress && topmost() == this && isVisible()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == window()) {
            return handleKey(static_cast<QKeyEvent*>(event), watched);
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vl::kit::ui
