/*
 * Runs the stored function on construction and at each refresh; an empty function is skipped.
 */
#include "kit/ui/binding.h"

namespace vl::kit::ui {

Binding::Binding(QObject* owner, std::function<void()> apply) : QObject(owner), apply_(std::move(apply)) {
    setObjectName(QStringLiteral("binding"));
    refresh();
}

void Binding::refresh() {
    if (apply_)
        apply_();
}

} // namespace vl::kit::ui
