#pragma once

#include <QObject>

#include <functional>

namespace vl::kit::ui {

// What a widget shows, stated once: `apply` runs when the binding is made and again each time one of the
// change signals it listens to fires. The binding is a child of its owner, so destroying the owner drops it
// and no later change reaches a destroyed widget; a destroyed signal source simply stops triggering it.
class Binding final : public QObject {
    Q_OBJECT
public:
    Binding(QObject* owner, std::function<void()> apply);

    // Also re-run on `signal` of `source` (its arguments are ignored).
    template <class Source, class Signal>
    Binding* rerunOn(const Source* source, Signal signal) {
        connect(source, signal, this, &Binding::refresh);
        return this;
    }

    // Re-runs now, for a change that no signal announces (a screen's own state the text depends on).
    void refresh();

private:
    std::function<void()> apply_;
};

} // namespace vl::kit::ui
