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
    QWidget* content() const { return m_content; }
    // Height grows with the content up to this fraction of the window (default 0.9).
    void setMaxHeightFraction(double fraction) { m_maxFraction = fraction; layoutPanel(); }
    // A fixed fraction of the window height instead, never below minimumSheetHeight.
    void setHeightFraction(std::optional<double> fraction) { m_fraction = fraction; layoutPanel(); }
    void setMinimumSheetHeight(int pixels) { m_minHeight = pixels; layoutPanel(); }
    void setMaximumSheetWidth(int pixels) { m_maxWidth = pixels; layoutPanel(); }
    void setHandleVisible(bool visible);

protected:
    QRect panelGeometry() const override;

private:
    QWidget* m_handle;
    QWidget* m_content = nullptr;
    double m_maxFraction = 0.9;
    std::optional<double> m_fraction;
    int m_minHeight = 0;
    int m_maxWidth = 640;
};

} // namespace vl::kit::ui
