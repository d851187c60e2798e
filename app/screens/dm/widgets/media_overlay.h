#pragma once

class QWidget;

namespace vl {

namespace kit::ui {
class ModalOverlay;
} // namespace kit::ui

// A black modal layer whose panel fills the window of `context`, for the full-window media pages (the image
// viewer, the video page), with snack bars of its own: Esc closes it, Tab stays inside, and it deletes itself
// (and what it holds) once closed. Not yet open.
kit::ui::ModalOverlay* makeMediaOverlay(QWidget* context);

} // namespace vl
