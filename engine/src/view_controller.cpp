#include "view_controller.h"

namespace vl::engine {

ViewController::ViewController(std::unique_ptr<Engine> engine, int width, int height)
    : engine_(std::move(engine)), view_(new EngineView()) {
    // Qt sizes widgets in logical pixels; it applies the screen's scale itself.
    view_->resize(std::max(width, 1), std::max(height, 1));
    engine_->attach(view_);
}

ViewController::~ViewController() {
    // The engine first lets go of the application's widgets, then the view goes (the host may have
    // made it a child of its window, which may already have deleted it).
    engine_.reset();
    delete view_.data();
}

} // namespace vl::engine
