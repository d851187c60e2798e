// A view controller owns an engine and the view that shows its application.
#ifndef VELMORA_ENGINE_VIEW_CONTROLLER_H_
#define VELMORA_ENGINE_VIEW_CONTROLLER_H_

#include <QPointer>

#include <memory>

#include "engine_instance.h"
#include "engine_view.h"

namespace vl::engine {

class ViewController {
public:
    ViewController(std::unique_ptr<Engine> engine, int width, int height);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    VlViewControllerRef ref() { return reinterpret_cast<VlViewControllerRef>(this); }
    static ViewController* from(VlViewControllerRef ref) { return reinterpret_cast<ViewController*>(ref); }

    Engine* engine() const { return engine_.get(); }
    EngineView* view() const { return view_; }

private:
    std::unique_ptr<Engine> engine_;
    QPointer<EngineView> view_;
};

} // namespace vl::engine

#endif // VELMORA_ENGINE_VIEW_CONTROLLER_H_
