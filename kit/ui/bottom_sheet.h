#pragma once

#include "kit/ui/modal_overlay.h"

#include <optional>

namespace vl::kit::ui {

// A modal panel anchored to the bottom of the window over a dimmed backdrop.
// Object names: "bottomSheet" (the panel), "sheetHandle".
class BottomSheet : public ModalOverlay {
    Q_OBJECT
public:
    explicit BottomSheet(QWidget* context, QWidget* content = nullptr);

    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    // Height grows with the content up to this fraction of the window (default 0.9).
    void setMaxHeightFraction(double fraction) {
        maxFraction_ = fraction;
        layoutPanel();
    }
    // A fixed fraction of the window height instead, never below minimumSheetHeight.
    void setHeightFraction(std::optional<double> fraction) {
        fraction_ = fraction;
        layoutPanel();
    }
    void setMinimumSheetHeight(int pixels) {
        minHeight_ = pixels;
        layoutPanel();
    }
    void setMaximumSheetWidth(int pixels) {
        maxWidth_ = pixels;
        layoutPanel();
    }
    void setHandleVisible(bool visible);

protected:
    QRect panelGeometry() const override;

private:
    QWidget* handle_;
    QWidget* content_ = nullptr;
    double maxFraction_ = 0.9;
    std::optional<double> fraction_;
    int minHeight_ = 0;
    int maxWidth_ = 640;
};

} // namespace vl::kit::ui
