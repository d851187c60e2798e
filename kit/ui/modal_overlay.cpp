#include "kit/ui/modal_overlay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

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

} // namespace

ModalOverlay::ModalOverlay(QWidget* context)
    : QWidget(context ? context->window() : nullptr), m_panel(new QFrame(this)), m_window(context ? context->window() : nullptr) {
    setObjectName(QStringLiteral("modalOverlay"));
    m_panel->setObjectName(QStringLiteral("modalPanel"));
    m_panel->setAutoFillBackground(true);
    m_panel->setFrameShape(QFrame::StyledPanel);
    // Texts, fonts and lines change after opening (theme, language, an error line): refit the panel.
    m_panel->installEventFilter(this);
    setAttribute(Qt::WA_DeleteOnClose);
    hide();
}

ModalOverlay::~ModalOverlay() {
    qApp->removeEventFilter(this);
    openOverlays().removeAll(this);
    openOverlays().removeAll(nullptr);
    // An awaiting caller learns the overlay went away without a result.
    m_completion.complete();
}

ModalOverlay* ModalOverlay::topmost() {
    auto& overlays = openOverlays();
    overlays.removeAll(nullptr);
    return overlays.isEmpty() ? nullptr : overlays.back().data();
}

void ModalOverlay::open() {
    if (m_window) {
        m_window->installEventFilter(this);
        setGeometry(m_window->rect());
    }
    qApp->installEventFilter(this);
    openOverlays().append(this);
    layoutPanel();
    show();
    raise();
    focusPanel(true, Qt::OtherFocusReason);
}

void ModalOverlay::finish(std::any result) {
    if (m_completion.isDone()) {
        return;
    }
    qApp->removeEventFilter(this);
    openOverlays().removeAll(this);
    hide();
    close();
    // Copy first: resuming the caller may lead to this overlay being deleted.
    router::Completion completion = m_completion;
    emit closed();
    completion.complete(std::move(result));
}

bool ModalOverlay::requestDismiss() {
    if (!m_dismissible || m_busy || isFinished()) {
        return false;
    }
    finish();
    return true;
}

QCoro::Task<std::any> ModalOverlay::exec() {
    router::Completion completion = m_completion;
    open();
    co_return co_await completion;
}

QRect ModalOverlay::panelGeometry() const {
    // The height is asked for the width the panel really gets (its maximum and a margin to the window's
    // edges included), or wrapped lines would not fit and overlap.
    const QSize hint = m_panel->sizeHint();
    const int widest = std::max(0, std::min(m_panel->maximumWidth(), width() - 2 * kWindowMargin));
    const int w = std::min(std::max(hint.width(), m_panel->minimumWidth()), widest);
    const int h = std::min(m_panel->heightForWidth(w) > 0 ? m_panel->heightForWidth(w) : hint.height(), height());
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void ModalOverlay::layoutPanel() {
    m_panel->setGeometry(panelGeometry());
}

void ModalOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_backdrop);
}

void ModalOverlay::mousePressEvent(QMouseEvent* event) {
    if (!m_panel->geometry().contains(event->position().toPoint())) {
        requestDismiss();
    }
    event->accept();
}

void ModalOverlay::focusPanel(bool forward, Qt::FocusReason reason) {
    QList<QWidget*> chain;
    for (QWidget* w = m_panel->nextInFocusChain(); w && w != m_panel; w = w->nextInFocusChain()) {
        if (isInside(w, m_panel) && w->isVisibleTo(m_panel) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            chain.append(w);
        }
    }
    if (chain.isEmpty()) {
        setFocus(reason);
        return;
    }
    QWidget* current = QApplication::focusWidget();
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
        if (!isInside(receiver, m_panel)) {
            break;
        }
        if (qobject_cast<QTextEdit*>(receiver) || qobject_cast<QPlainTextEdit*>(receiver)) {
            return false;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(receiver)) {
            button->click();
            return true;
        }
        if (m_defaultButton && m_defaultButton->isEnabled()) {
            m_defaultButton->click();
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
    if (watched == m_panel && event->type() == QEvent::LayoutRequest && isVisible() && !m_fitting) {
        // Let the panel's own layout settle first, then size the panel to it.
        m_fitting = true;
        if (QLayout* layout = m_panel->layout())
            layout->activate();
        layoutPanel();
        m_fitting = false;
    }
    if (watched == m_window && event->type() == QEvent::Resize) {
        setGeometry(m_window->rect());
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
