#pragma once

#include "kit/theme/theme_data.h"

namespace vl {

// The seed both themes are generated from.
inline constexpr QRgb kThemeSeedColor = 0xFF0EA5E9;

kit::theme::ThemeData buildAppTheme();
kit::theme::ThemeData buildDarkTheme();

} // namespace vl
