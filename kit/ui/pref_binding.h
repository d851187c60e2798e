#pragma once

#include "kit/prefs/pref.h"
#include "kit/ui/binding.h"

#include <functional>
#include <memory>

namespace vl::kit::ui {

class ToggleSwitch;

using PrefsStoreOpener = std::function<std::shared_ptr<prefs::PrefsStore>()>;

// Ties a settings row's switch to an on/off value: `read` sets the switch now and on every refresh() of the
// returned binding, and each toggle by the user goes to `write`. A write that throws (a store that cannot
// be written) is logged and the switch goes back to what `read` says.
Binding* bindSwitch(ToggleSwitch* toggle, std::function<bool()> read, std::function<void(bool)> write);

// The same for a declared preference kept in the store `openStore` opens; `written` hears each stored value.
Binding* bindSwitch(ToggleSwitch* toggle, const prefs::Pref<bool>& pref, PrefsStoreOpener openStore,
                    std::function<void(bool)> written = {});

} // namespace vl::kit::ui
