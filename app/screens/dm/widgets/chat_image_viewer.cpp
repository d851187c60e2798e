/*
 * Shows one chat image over the whole window, with zoom, pan, download and close. PanZoomArea
 * keeps a zoom factor and a pan offset; wheel, keys and drags change these, and place() turns them
 * into the geometry of the child image, whose overflow the area clips. showChatImageViewer() puts
 * the area and the buttons into a media overlay and waits until it is closed.
 */
#include "app/screens/dm/widgets/chat_image_viewer.h"

#include "app/chat/chat_files.h"
#include "app/screens/dm/widgets/chat_file_download.h"
#include "app/screens/dm/widgets/chat_file_image.h"
#include "app/screens/dm/widgets/media_overlay.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "kit/ui/accessible_role.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/modal_overlay.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

namespace vl {

namespace {

QToolButton* whiteIconButton(const QString& icon, const QString& name, const QString& label, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setIcon(kit::ui::IconFont::instance().icon(icon, Qt::white, 24));
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(40, 40);
    button->setToolTip(label);
    button->setAccessibleName(label);
    // The radius is half the 40 pixel side, which makes the ring a circle.
    kit::ui::drawFocusRing(button, 20);
    return button;
}

// Holds the image fitted inside; its box is the area's scaled by the zoom, centred and moved by the pan, and
// the rest is clipped.
class PanZoomArea final : public QWidget {
public:
    static constexpr double kMaxZoom = 5.0;

    PanZoomArea(kit::ProviderContainer& container, const QString& messageId, QWidget* parent)
        : QWidget(parent),
          image_(new ChatFileImage(container, messageId, false, std::nullopt, std::nullopt, ImageFit::Contain,
                                   std::nullopt, this)) {
        setObjectName(QStringLiteral("chat_image_full"));
        // The photo is the viewer's first stop: the keys that zoom and move it go to the area.
        setFocusPolicy(Qt::StrongFocus);
        kit::ui::announceAs(this, QAccessible::Graphic);
        ring_ = new kit::ui::RingOverlay(this);
        bindTexts(this, [this](const AppLocalizations& l) {
            setAccessibleName(l.chatImageViewerPhoto());
            setAccessibleDescription(l.chatImageViewerKeys());
        });
        image_->setZooms();
        // The wheel and drags reach the area, which moves the image.
        image_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place();
    }
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        // The ring is a separate child widget, so a focus change on the area must repaint it
        // explicitly.
        ring_->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        ring_->update();
    }
    // The two factors are inverses (1.25 x 0.8 = 1), so one step in and one step out return to the
    // same zoom.
    void wheelEvent(QWheelEvent* event) override { zoomBy(event->angleDelta().y() > 0 ? 1.25 : 0.8); }
    void keyPressEvent(QKeyEvent* event) override {
        // "=" is "+" without Shift on most layouts.
        switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            return zoomBy(1.25);
        case Qt::Key_Minus:
            return zoomBy(0.8);
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            // At 1x there is nothing to pan, so the arrow goes to the base class, which leaves it
            // unhandled for the parent widgets.
            if (zoom_ > 1.0)
                return panBy(event->key());
            return QWidget::keyPressEvent(event);
        default:
            return QWidget::keyPressEvent(event);
        }
    }
    // Stores the press point less the current pan, so a drag continues from where the image is.
    // Pressing at x 100 with a pan of 10 stores 90; moving to x 120 then gives a pan of 30.
    void mousePressEvent(QMouseEvent* event) override { dragFrom_ = event->position().toPoint() - pan_; }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (zoom_ == 1.0 || !(event->buttons() & Qt::LeftButton))
            return QWidget::mouseMoveEvent(event);
        pan_ = event->position().toPoint() - dragFrom_;
        place();
    }

private:
    void zoomBy(double factor) {
        // The clamp returns exactly 1.0 at its lower bound, which is why zoom can be compared with
        // ==. Stepping out from 1.0 gives 0.8, raised back to 1.0, and the pan is dropped so that
        // the fitted image is centred again.
        zoom_ = std::clamp(zoom_ * factor, 1.0, kMaxZoom);
        if (zoom_ == 1.0)
            pan_ = {};
        place();
    }
    // An arrow looks further that way by a tenth of the area, never past the image's edge.
    void panBy(int key) {
        const int dx = width() / 10;
        const int dy = height() / 10;
        QPoint pan = pan_;
        // The pan moves the image, not the view: to look further left the image has to shift
        // right, hence the plus for Left and Up.
        if (key == Qt::Key_Left)
            pan.rx() += dx;
        else if (key == Qt::Key_Right)
            pan.rx() -= dx;
        else if (key == Qt::Key_Up)
            pan.ry() += dy;
        else
            pan.ry() -= dy;
        // Half of what sticks out of the area is the furthest the image can shift before its edge
        // comes into view. An 800 by 600 area at 2x has 400 by 300 to spare, so x stays within
        // -400 to 400, in steps of 80.
        const QSize spare = (size() * zoom_ - size()) / 2;
        pan_ = QPoint(std::clamp(pan.x(), -spare.width(), spare.width()),
                      std::clamp(pan.y(), -spare.height(), spare.height()));
        place();
    }
    // Recomputes the image's geometry from size, zoom and pan, and must run after a change to any
    // of them. At 2x in an 800 by 600 area the image is 1600 by 1200 and starts at (-400, -300)
    // plus the pan.
    void place() {
        const QSize box = size() * zoom_;
        image_->setGeometry(QRect(QPoint((width() - box.width()) / 2, (height() - box.height()) / 2) + pan_, box));
        if (ring_) {
            // The ring follows the area, not the zoomed image, and is kept above it.
            ring_->setGeometry(rect());
            ring_->raise();
        }
    }

    ChatFileImage* image_;
    kit::ui::RingOverlay* ring_ = nullptr;
    double zoom_ = 1.0;
    QPoint pan_;
    QPoint dragFrom_;
};

} // namespace

// The container is kept by reference and by plain pointer, so it must outlive the open viewer.
QCoro::Task<> showChatImageViewer(QWidget* context, kit::ProviderContainer& container, QString messageId) {
    kit::ui::ModalOverlay* overlay = makeMediaOverlay(context);
    overlay->setObjectName(QStringLiteral("chat_image_viewer"));
    QWidget* panel = overlay->panel();
    auto* layout = new QGridLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PanZoomArea(container, messageId, panel), 0, 0);
    auto* buttons = new QWidget(panel);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 40, 16, 0);
    const AppLocalizations& l = currentLocalizations();
    auto* download =
        whiteIconButton(QStringLiteral("download"), QStringLiteral("viewer_download"), l.chatDownload(), buttons);
    auto* close = whiteIconButton(QStringLiteral("x"), QStringLiteral("viewer_close"), l.chatClose(), buttons);
    row->addWidget(download);
    row->addWidget(close);
    // Shares the grid cell of the image, so the buttons float over its top right corner; being
    // created later, they are stacked above it.
    layout->addWidget(buttons, 0, 0, Qt::AlignTop | Qt::AlignRight);
    kit::ProviderContainer* c = &container;
    QObject::connect(download, &QToolButton::clicked, panel, [panel, c, messageId] {
        // The panel is the context, so the download's snack bar is asked for on the overlay and
        // not on the page beneath.
        launchChatFileDownload(panel, *c, messageId, currentLocalizations().dmCannotOpenFile());
    });
    QObject::connect(close, &QToolButton::clicked, overlay, [overlay] { overlay->finish(); });
    co_await overlay->exec();
}

} // namespace vl
