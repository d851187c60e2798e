#include "app/screens/dm/widgets/media_overlay.h"

#include "kit/ui/modal_overlay.h"
#include "kit/ui/snack_bar_host.h"

namespace vl {

namespace {

// The panel is the whole window, not a centred card.
class MediaOverlay final : public kit::ui::ModalOverlay {
public:
    using ModalOverlay::ModalOverlay;

protected:
    QRect panelGeometry() const override { return rect(); }
};

} // namespace

kit::ui::ModalOverlay* makeMediaOverlay(QWidget* context) {
    auto* overlay = new MediaOverlay(context->window());
    overlay->setBackdropColor(Qt::black);
    overlay->panel()->setStyleSheet(QStringLiteral("background: black; border: none;"));
    // What the page's actions report (a download) shows on top of it, where the member is looking.
    new kit::ui::SnackBarHost(overlay->panel());
    return overlay;
}

} // namespace vl
