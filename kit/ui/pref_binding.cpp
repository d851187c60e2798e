/*
 * Connects a switch to a pair of read and write functions, with preferences handled as one such
 * pair. Values reach the switch with its signals blocked, so only other changes to it are written.
 */
#include "kit/ui/pref_binding.h"

#include "kit/ui/toggle_switch.h"

#include <QSignalBlocker>

#include <exception>

namespace vl::kit::ui {

Binding* bindSwitch(ToggleSwitch* toggle, std::function<bool()> read, std::function<void(bool)> write) {
    auto shown = [toggle, read] {
        bool on = false;
        try {
            on = read();
        } catch (const std::exception& error) {
            qWarning("[settings] read switch failure: %s", error.what());
            // After a failed read the switch keeps the state it had.
            return;
        }
        const QSignalBlocker quiet(toggle); // showing the value is not a change by the user
        toggle->setChecked(on);
    };
    auto* binding = new Binding(toggle, shown);
    QObject::connect(toggle, &QAbstractButton::toggled, binding, [binding, write = std::move(write)](bool on) {
        try {
            write(on);
        } catch (const std::exception& error) {
            qWarning("[settings] write switch failure: %s", error.what());
            // Reads the stored value back; the blocked signals keep this from starting another
            // write.
            binding->refresh();
        }
    });
    return binding;
}

Binding* bindSwitch(ToggleSwitch* toggle, const prefs::Pref<bool>& pref, PrefsStoreOpener openStore,
                    std::function<void(bool)> written) {
    // The declaration is copied: a binding may outlive the scope that named the preference.
    return bindSwitch(
        toggle, [pref, openStore] { return pref.read(*openStore()); },
        [pref, openStore, written = std::move(written)](bool on) {
            // The store is opened anew for each access. If this throws, `written` is not called
            // and the outer handler restores the switch.
            pref.write(*openStore(), on);
            if (written)
                written(on);
        });
}

} // namespace vl::kit::ui
