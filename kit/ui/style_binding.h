#pragma once

#include "kit/ui/binding.h"

#include <functional>

namespace vl::kit::ui {

// A look (fonts, colours, pixmaps) applied now and again on every change of `changes` (e.g. the theme
// manager's themeChanged), for as long as `owner` lives.
template <class Source, class Signal>
Binding* bindStyle(QObject* owner, const Source* changes, Signal changed, std::function<void()> apply) {
    auto* binding = new Binding(owner, std::move(apply));
    return binding->rerunOn(changes, changed);
}

} // namespace vl::kit::ui
