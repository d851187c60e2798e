#include "kit/ui/snack_bar_host.h"

#include "kit/ui/kit_texts.h"
#include "kit/ui/plain_label.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QVariantAnimation>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace vl::kit::ui {

SnackBarHost::SnackBarHost(QWidget* area, SnackBarScope scope)
    : QWidget(area),
      area_(area),
      scope_(scope),
      bar_(new QFrame(this)),
      text_(makePlainLabel({}, bar_)),
      action_(new QPushButton(bar_)),
      close_(new QPushButton(bar_)),
      timer_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("snackBarHost"));
    bar_->setObjectName(QStringLiteral("snackBar"));
    bar_->setAutoFillBackground(true);
    bar_->setBackgroundRole(QPalette::ToolTipBase);
    text_->setObjectName(QStringLiteral("snackBarText"));
    text_->setForegroundRole(QPalette::ToolTipText);
    text_->setWordWrap(true);
    action_->setObjectName(QStringLiteral("snackBarAction"));
    action_->setFlat(true);
    close_->setObjectName(QStringLiteral("snackBarClose"));
    close_->setFlat(true);
    close_->setText(QStringLiteral("\u2715"));
    applyKitTexts(close_, [this](const KitTexts& texts) { close_->setAccessibleName(texts.dismiss); });
    auto* layout = new QHBoxLayout(bar_);
    layout->setContentsMargins(16, 8, 8, 8);
    layout->addWidget(text_, 1);
    layout->addWidget(action_);
    layout->addWidget(close_);
    connect(action_, &QPushButton::clicked, this, [this] {
        auto action = onAction_;
        hideCurrent();
        if (action) {
            action();
        }
    });
    connect(close_, &QPushButton::clicked, this, &SnackBarHost::hideCurrent);
    // Runs on the animation clock, so tests drive the 4 s in virtual time. A pause animation
    // alone would fall back to a wall-clock timer.
    timer_->setStartValue(0.0);
    timer_->setEndValue(1.0);
    connect(timer_, &QAbstractAnimation::finished, this, &SnackBarHost::hideCurrent);
    area->installEventFilter(this);
    // Lifted out of the area (see showSnackBar), it still ends with it.
    connect(area, &QObject::destroyed, this, &QObject::deleteLater);
    hide();
}

SnackBarHost* SnackBarHost::of(const QWidget* context) {
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* host = w->findChild<SnackBarHost*>(QString(), Qt::FindDirectChildrenOnly)) {
            return host;
        }
    }
    // The root may sit inside a window it does not own (an embedding view puts it there), so the window
    // and the overlays laid over the root have no host above them: they share the window's.
    if (const QWidget* top = context ? context->window() : nullptr) {
        for (SnackBarHost* host : top->findChildren<SnackBarHost*>())
            if (host->scope_ == SnackBarScope::Window && host->area_ && host->area_->window() == top)
                return host;
    }
    return nullptr;
}

void SnackBarHost::showSnackBar(const SnackBarOptions& options) {
    timer_->stop();
    // Overlays are laid over the whole window, beside the root rather than in it; the window's host moves up
    // beside them, so raising it puts the message on top.
    if (scope_ == SnackBarScope::Window && area_ && area_->window() != area_ && parentWidget() != area_->window())
        setParent(area_->window());
    text_->setText(options.text);
    const QString tone = options.tone == SnackBarTone::Error ? QStringLiteral("error") : QString();
    if (bar_->property("tone").toString() != tone) {
        bar_->setProperty("tone", tone);
        // Style sheet rules on the property only apply after a fresh polish.
        for (QWidget* w : {static_cast<QWidget*>(bar_), static_cast<QWidget*>(text_)}) {
            w->style()->unpolish(w);
            w->style()->polish(w);
        }
    }
    onAction_ = options.action;
    if (keepClearOf_ != options.keepClearOf) {
        if (keepClearOf_)
            keepClearOf_->removeEventFilter(this);
        keepClearOf_ = options.keepClearOf;
        // It may grow or move while the bar shows (a field taking the pasted lines).
        if (keepClearOf_)
            keepClearOf_->installEventFilter(this);
    }
    action_->setText(options.actionLabel);
    action_->setVisible(!options.actionLabel.isEmpty());
    close_->setVisible(options.persistent);
    relayout();
    show();
    raise();
    if (!options.persistent) {
        timer_->setDuration(options.durationMs);
        timer_->start();
    }
}

void SnackBarHost::hideCurrent() {
    if (!isVisible() && timer_->state() != QAbstractAnimation::Running) {
        return;
    }
    timer_->stop();
    onAction_ = nullptr;
    hide();
    emit dismissed();
}

bool SnackBarHost::isShowing() const { return isVisible(); }

QString SnackBarHost::currentText() const { return isVisible() ? text_->text() : QString(); }

void SnackBarHost::relayout() {
    if (!area_) {
        return;
    }
    const int margin = 16;
    const int w = std::min(area_->width() - 2 * margin, 560);
    const int h = bar_->heightForWidth(w) > 0 ? bar_->heightForWidth(w) : bar_->sizeHint().height();
    const QPoint origin = parentWidget() && parentWidget() != area_ ? area_->mapTo(parentWidget(), QPoint()) : QPoint();
    int bottom = origin.y() + area_->height() - margin;
    if (keepClearOf_ && keepClearOf_->isVisible() && parentWidget() &&
        keepClearOf_->window() == parentWidget()->window()) {
        QWidget* top = parentWidget()->window();
        const int clearTop = parentWidget()->mapFrom(top, keepClearOf_->mapTo(top, QPoint())).y();
        bottom = std::min(bottom, clearTop - margin / 2);
    }
    setGeometry(origin.x() + (area_->width() - w) / 2, std::max(origin.y(), bottom - h), w, h);
    bar_->setGeometry(0, 0, w, h);
}

bool SnackBarHost::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == area_ && event->type() == QEvent::Resize) ||
        (watched == keepClearOf_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move) &&
         isVisible())) {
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
