#pragma once

class QWidget;

namespace vl::kit {
class FirstFrame;
} // namespace vl::kit

namespace vl::kit::ui {

// Opens `gate` (held by the caller) once `root`'s window has been exposed and painted, on the next turn
// of the event loop (after the frame was flushed). Opens it after `fallbackMs` all the same, so a window
// that is never exposed (started minimised, say) does not keep the waiting work from running.
void openOnFirstFrame(QWidget* root, FirstFrame& gate, int fallbackMs);

} // namespace vl::kit::ui
