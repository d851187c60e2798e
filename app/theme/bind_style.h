#pragma once

#include "kit/theme/theme_data.h"
#include "kit/ui/style_binding.h"

#include <functional>

namespace vl {

// Applies a look now and again on every theme change, for as long as `owner` lives; `apply` gets the
// application's current theme:
//   bindStyle(this, [this](const kit::theme::ThemeData& t) { ring_->setColor(QColor::fromRgba(t.colors.primary)); });
kit::ui::Binding* bindStyle(QObject* owner, std::function<void(const kit::theme::ThemeData&)> apply);

} // namespace vl
