#pragma once

#include <QString>

namespace vl {

class AppLocalizations;

// The sentence a web view's place shows when no view could be made: why the web engine did not start.
QString webViewUnavailableText(const AppLocalizations& l);

} // namespace vl
