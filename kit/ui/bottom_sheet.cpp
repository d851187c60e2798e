/*
 * Places a panel along the bottom edge of an overlay and turns input on its grip into a new height
 * or offset. Pointer moves reach dragBy as a distance from the press and set temporary drag state;
 * dragEnded drops that state and then dismisses the sheet or settles it. Arrow keys and assistive
 * tools bypass the drag state and call resizeTo, which clamps the stored fraction. panelGeometry
 * combines fraction, drag height and offset into the panel's rectangle.
 */
#include "kit/ui/bottom_sheet.h"

#include "kit/ui/focus_ring.h"
#include "kit/ui/kit_texts.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vl::kit::ui {

namespace {

constexpr int kHandleWidth = 72;
constexpr int kHandleHeight = 20;
constexpr int kBarWidth = 36;
constexpr int kBarHeight = 4;
// One arrow key press changes the height by a tenth of the window.
constexpr double kKeyStep = 0.1;

// Rounds instead of truncating: 0.29 * 100 is slightly below 29 in floating point, and a plain int
// conversion would give 28.
int percentOf(double fraction) { return int(std::lround(fraction * 100)); }

// A resizable sheet's grip is announced as a slider of the sheet's height, in percent of the window, so
// that assistive tools read and change it; any other grip as a grip.
class AccessibleSheetHandle : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleSheetHandle(SheetDragHandle* handle) : QAccessibleWidget(handle, QAccessible::Grip) {}

    // Decided on each query, because drag sizes may be set after a tool has already obtained this
    // interface.
    QAccessible::Role role() const override { return sizes() ? QAccessible::Slider : QAccessible::Grip; }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface && sizes())
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override {
        return percentOf(sheet()->heightFraction().value_or(sizes() ? sizes()->initial : 0));
    }
    // Tools write whole percents, so 75 becomes 0.75; resizeTo clamps it, and ignores it on a
    // sheet without drag sizes.
    void setCurrentValue(const QVariant& value) override { sheet()->resizeTo(value.toDouble() / 100.0); }
    QVariant maximumValue() const override { return sizes() ? percentOf(sizes()->maximum) : 0; }
    QVariant minimumValue() const override { return sizes() ? percentOf(sizes()->minimum) : 0; }
    QVariant minimumStepSize() const override { return percentOf(kKeyStep); }

private:
    SheetDragHandle* handle() const { return static_cast<SheetDragHandle*>(widget()); }
    BottomSheet* sheet() const { return handle()->sheet(); }
    const std::optional<SheetDragSizes>& sizes() const { return sheet()->dragSizes(); }
};

// A null result lets Qt go on to its other factories for objects that are not grips.
QAccessibleInterface* sheetHandleFactory(const QString&, QObject* object) {
    if (auto* handle = qobject_cast<SheetDragHandle*>(object))
        return new AccessibleSheetHandle(handle);
    return nullptr;
}

} // namespace

SheetDragHandle::SheetDragHandle(BottomSheet* sheet) : sheet_(sheet) {
    static const bool installed = [] {
        QAccessible::installFactory(&sheetHandleFactory);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("sheetDragHandle"));
    setFixedSize(kHandleWidth, kHandleHeight);
    setCursor(Qt::SizeVerCursor);
    applyKitTexts(this, [this](const KitTexts& texts) {
        setAccessibleName(setsHeight_ ? texts.sheetHeight : texts.sheetHandle);
    });
    // The bar is what shows; the grip around it is large enough to take hold of.
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("sheetHandle"));
    bar->setGeometry((kHandleWidth - kBarWidth) / 2, (kHandleHeight - kBarHeight) / 2, kBarWidth, kBarHeight);
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Mid);
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    ring_ = drawFocusRing(this, 6);
}

bool SheetDragHandle::isFocusRingVisible() const { return ring_->isVisible(); }

void SheetDragHandle::setSetsHeight(bool setsHeight) {
    setsHeight_ = setsHeight;
    setAccessibleName(setsHeight ? kitTexts().sheetHeight : kitTexts().sheetHandle);
}

void SheetDragHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Measured in the sheet, which stays put, because the grip moves with the panel: in its own
    // coordinates each layout would shift the reading.
    pressY_ = sheet_->mapFromGlobal(event->globalPosition().toPoint()).y();
    event->accept();
}

void SheetDragHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!pressY_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    sheet_->dragBy(sheet_->mapFromGlobal(event->globalPosition().toPoint()).y() - *pressY_);
    event->accept();
}

void SheetDragHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressY_ || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressY_.reset();
    event->accept();
    sheet_->dragEnded();
}

void SheetDragHandle::keyPressEvent(QKeyEvent* event) {
    const auto& sizes = sheet_->dragSizes();
    if (!sizes) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A sheet at 0.5 goes to 0.6 on Up. At 0.95 with a maximum of 1.0 the request is 1.05, and
    // resizeTo cuts it to 1.0.
    const double now = sheet_->heightFraction().value_or(sizes->initial);
    switch (event->key()) {
    case Qt::Key_Up:
        sheet_->resizeTo(now + kKeyStep);
        break;
    case Qt::Key_Down:
        sheet_->resizeTo(now - kKeyStep);
        break;
    // As on every slider: Home goes to the minimum, End to the maximum.
    case Qt::Key_Home:
        sheet_->resizeTo(sizes->minimum);
        break;
    case Qt::Key_End:
        sheet_->resizeTo(sizes->maximum);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

BottomSheet::BottomSheet(QWidget* context, QWidget* content)
    : ModalOverlay(context), handle_(new SheetDragHandle(this)) {
    panel()->setObjectName(QStringLiteral("bottomSheet"));
    auto* layout = new QVBoxLayout(panel());
    // The grip's own height spaces the content from the top edge.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The grip is created without a parent; adding it to the panel's layout makes the panel its
    // owner.
    layout->addWidget(handle_, 0, Qt::AlignHCenter | Qt::AlignTop);
    if (content) {
        setContent(content);
    }
}

void BottomSheet::setContent(QWidget* content) {
    if (content_) {
        // Deferred deletion lets the old content replace itself from one of its own handlers.
        content_->deleteLater();
    }
    content_ = content;
    if (content) {
        static_cast<QVBoxLayout*>(panel()->layout())->addWidget(content, 1);
    }
    layoutPanel();
}

void BottomSheet::setHandleVisible(bool visible) {
    handle_->setVisible(visible);
    panel()->layout()->setContentsMargins(0, visible ? 0 : 8, 0, 0);
}

// Replaces any fraction set before. `minimum` must not exceed `maximum`, since std::clamp in
// resizeTo requires ordered bounds.
void BottomSheet::setDragSizes(const SheetDragSizes& sizes) {
    dragSizes_ = sizes;
    fraction_ = sizes.initial;
    handle_->setFocusPolicy(Qt::TabFocus);
    handle_->setSetsHeight(true);
    layoutPanel();
}

int BottomSheet::restingHeight() const {
    const int w = std::min(width(), maxWidth_);
    if (fraction_) {
        return std::max(int(std::lround(height() * *fraction_)), minHeight_);
    }
    // heightForWidth is -1 when the layout does not depend on width, so the size hint steps in.
    // Content wanting 900 in a window 800 high gets 720 at the default 0.9; a larger minHeight_
    // still wins over that limit.
    const int wanted = panel()->heightForWidth(w) > 0 ? panel()->heightForWidth(w) : panel()->sizeHint().height();
    return std::max(std::min(wanted, int(height() * maxFraction_)), minHeight_);
}

QRect BottomSheet::panelGeometry() const {
    const int w = std::min(width(), maxWidth_);
    // A drag height overrides the resting one. The clamp also keeps a minHeight_ taller than the
    // window from pushing the top edge, and the grip with it, out of view.
    const int h = std::clamp(dragHeight_.value_or(restingHeight()), 0, std::max(0, height()));
    return QRect((width() - w) / 2, height() - h + dragOffset_, w, h);
}

// `dy` is the total since the press, not a step, so the first call fixes the height it is
// subtracted from. From 400, a dy of -100 gives 500 and a dy of 300 gives 100, if the maximum
// allows it.
void BottomSheet::dragBy(int dy) {
    if (!dragStartHeight_)
        dragStartHeight_ = panel()->height();
    if (dragSizes_) {
        // Below the minimum the sheet keeps following the pointer: letting go there closes it.
        dragHeight_ = std::clamp(*dragStartHeight_ - dy, 0, int(height() * dragSizes_->maximum));
    } else {
        // A sheet of one size only slides down.
        dragOffset_ = std::max(0, dy);
    }
    layoutPanel();
}

void BottomSheet::dragEnded() {
    // A press released without any move never called dragBy, so there is nothing to settle.
    if (!dragStartHeight_)
        return;
    dragStartHeight_.reset();
    if (dragSizes_) {
        const int h = dragHeight_.value_or(panel()->height());
        dragHeight_.reset();
        // With a window 800 high and a minimum of 0.25, letting go at 200 or lower asks to close.
        // If that is refused, resizeTo below brings the sheet back up to 200.
        if (h <= int(height() * dragSizes_->minimum) && requestDismiss())
            return;
        resizeTo(height() > 0 ? double(h) / height() : dragSizes_->initial);
        return;
    }
    // Pulled down past half its height it closes; otherwise, or when it may not close now, it springs back.
    const bool far = dragOffset_ > panel()->height() / 2;
    // The distance was judged first: a panel 400 high pulled down 200 returns, and 201 asks to
    // close.
    dragOffset_ = 0;
    if (far && requestDismiss())
        return;
    layoutPanel();
}

void BottomSheet::resizeTo(double fraction) {
    if (!dragSizes_)
        return;
    const double clamped = std::clamp(fraction, dragSizes_->minimum, dragSizes_->maximum);
    // Compared before fraction_ is overwritten, and in whole percents, so going from 0.501 to
    // 0.504 announces nothing.
    const bool changed = !fraction_ || percentOf(*fraction_) != percentOf(clamped);
    fraction_ = clamped;
    // Needed even when the value is unchanged, because a drag may have left the panel elsewhere.
    layoutPanel();
    if (changed) {
        QAccessibleValueChangeEvent event(handle_, percentOf(clamped));
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace vl::kit::ui
