#pragma once

#include "kit/ui/modal_overlay.h"

#include <optional>

namespace vl::kit::ui {

class BottomSheet;
class FocusRing;

// The heights a sheet may be dragged between, as fractions of the window height. It opens at `initial`;
// dragging it down to `minimum` closes it.
struct SheetDragSizes {
    double minimum = 0.25;
    double initial = 0.5;
    double maximum = 1.0;
};

// The grip at the top of a sheet. Dragging it down pulls the sheet down, and far enough closes it; on a
// sheet with drag sizes it sets the height instead. Such a sheet's grip also takes keyboard focus: Up and
// Down change the height a step, Home and End go to the smallest and largest.
class SheetDragHandle : public QWidget {
    Q_OBJECT
public:
    explicit SheetDragHandle(BottomSheet* sheet);

    BottomSheet* sheet() const { return sheet_; }
    bool isFocusRingVisible() const;
    // Named for the height it sets once the sheet takes drag sizes.
    void setSetsHeight(bool setsHeight);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    BottomSheet* sheet_;
    FocusRing* ring_;
    bool setsHeight_ = false;
    std::optional<int> pressY_; // in the sheet's coordinates, while the button is down
};

// A modal panel anchored to the bottom of the window over a dimmed backdrop.
// Object names: "bottomSheet" (the panel), "sheetDragHandle" (the grip), "sheetHandle" (the bar drawn in it).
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
    // Lets the member resize the sheet between the sizes; it opens at the initial one.
    void setDragSizes(const SheetDragSizes& sizes);
    const std::optional<SheetDragSizes>& dragSizes() const { return dragSizes_; }
    // The height the sheet is set to, as a fraction of the window height (none when it follows its content).
    std::optional<double> heightFraction() const { return fraction_; }
    // Sets a resizable sheet's height, kept within its drag sizes; it never closes the sheet.
    void resizeTo(double fraction);
    void setMinimumSheetHeight(int pixels) {
        minHeight_ = pixels;
        layoutPanel();
    }
    void setMaximumSheetWidth(int pixels) {
        maxWidth_ = pixels;
        layoutPanel();
    }
    void setHandleVisible(bool visible);
    SheetDragHandle* dragHandle() const { return handle_; }

protected:
    QRect panelGeometry() const override;

private:
    friend class SheetDragHandle;
    // The grip's moves, in the sheet's coordinates: how far it went down since the press.
    void dragBy(int dy);
    void dragEnded();
    int restingHeight() const;

    SheetDragHandle* handle_;
    QWidget* content_ = nullptr;
    double maxFraction_ = 0.9;
    std::optional<double> fraction_;
    std::optional<SheetDragSizes> dragSizes_;
    int minHeight_ = 0;
    int maxWidth_ = 640;
    // While dragged: the height it had at the press, and the height (drag sizes) or the offset (others) now.
    std::optional<int> dragStartHeight_;
    std::optional<int> dragHeight_;
    int dragOffset_ = 0;
};

} // namespace vl::kit::ui
