#include "kit/ui/snack_bar_host.h"

#include "kit/ui/plain_label.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QVariantAnimation>
#include <QPushButton>

namespace vl::kit::ui {

SnackBarHost::SnackBarHost(QWidget* area)
    : QWidget(area), m_area(area), m_bar(new QFrame(this)), m_text(makePlainLabel({}, m_bar)),
      m_action(new QPushButton(m_bar)), m_close(new QPushButton(m_bar)), m_timer(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("snackBarHost"));
    m_bar->setObjectName(QStringLiteral("snackBar"));
    m_bar->setAutoFillBackground(true);
    m_bar->setBackgroundRole(QPalette::ToolTipBase);
    m_text->setObjectName(QStringLiteral("snackBarText"));
    m_text->setForegroundRole(QPalette::ToolTipText);
    m_text->setWordWrap(true);
    m_action->setObjectName(QStringLiteral("snackBarAction"));
    m_action->setFlat(true);
    m_close->setObjectName(QStringLiteral("snackBarClose"));
    m_close->setFlat(true);
    m_close->setText(QStringLiteral("\u2715"));
    m_close->setAccessibleName(tr("Dismiss"));
    auto* layout = new QHBoxLayout(m_bar);
    layout->setContentsMargins(16, 8, 8, 8);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_action);
    layout->addWidget(m_close);
    connect(m_action, &QPushButton::clicked, this, [this] {
        auto action = m_onAction;
        hideCurrent();
        if (action) {
            action();
        }
    });
    connect(m_close, &QPushButton::clicked, this, &SnackBarHost::hideCurrent);
    // Runs on the animation clock, so tests drive the 4 s in virtual time. A pause animation
    // alone would fall back to a wall-clock timer.
    m_timer->setStartValue(0.0);
    m_timer->setEndValue(1.0);
    connect(m_timer, &QAbstractAnimation::finished, this, &SnackBarHost::hideCurrent);
    area->installEventFilter(this);
    hide();
}

SnackBarHost* SnackBarHost::of(const QWidget* context) {
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* host = w->findChild<SnackBarHost*>(QString(), Qt::FindDirectChildrenOnly)) {
            return host;
        }
    }
    return nullptr;
}

void SnackBarHost::showSnackBar(const SnackBarOptions& options) {
    m_timer->stop();
    m_text->setText(options.text);
    m_onAction = options.action;
    m_action->setText(options.actionLabel);
    m_action->setVisible(!options.actionLabel.isEmpty());
    m_close->setVisible(options.persistent);
    relayout();
    show();
    raise();
    if (!options.persistent) {
        m_timer->setDuration(options.durationMs);
        m_timer->start();
    }
}

void SnackBarHost::hideCurrent() {
    if (!isVisible() && m_timer->state() != QAbstractAnimation::Running) {
        return;
    }
    m_timer->stop();
    m_onAction = nullptr;
    hide();
    emit dismissed();
}

bool SnackBarHost::isShowing() const {
    return isVisible();
}

QString SnackBarHost::currentText() const {
    return isVisible() ? m_text->text() : QString();
}

void SnackBarHost::relayout() {
    if (!m_area) {
        return;
    }
    const int margin = 16;
    const int w = std::min(m_area->width() - 2 * margin, 560);
    const int h = m_bar->heightForWidth(w) > 0 ? m_bar->heightForWidth(w) : m_bar->sizeHint().height();
    setGeometry((m_area->width() - w) / 2, m_area->height() - h - margin, w, h);
    m_bar->setGeometry(0, 0, w, h);
}

bool SnackBarHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_area && event->type() == QEvent::Resize) {
        relayout();
    }
    return QWidget::eventFilter(watched, event);
}

bool showSnackBar(const QPointer<QWidget>& context, const SnackBarOptions& options) {
    if (!context) {
        return false;
    }
    SnackBarHost* host = SnackBarHost::of(context);
    if (!host) {
        return false;
    }
    host->showSnackBar(options);
    return true;
}

} // namespace vl::kit::ui
