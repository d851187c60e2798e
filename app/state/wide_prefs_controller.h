#pragma once

#include "app/state/theme_controller.h"
#include "app/state/wide_prefs.h"
#include "kit/async/async_value.h"
#include "kit/prefs/pref.h"
#include "kit/state/notifier.h"

#include <qcoro/qcorotask.h>

namespace vl {

// Loads and changes WidePrefs in the preferences store. Kept for the life of the process; a new sign-in
// keeps the values.
class WidePrefsController : public kit::AsyncNotifier<WidePrefs> {
public:
    static inline const kit::prefs::Pref<bool> autoLoginPref{"wide_auto_login", WidePrefs::defaults().autoLogin};
    static inline const kit::prefs::Pref<bool> linkPreviewPref{"wide_link_preview", WidePrefs::defaults().linkPreview};
    // None (no key) is the user's downloads folder.
    static inline const kit::prefs::Pref<std::optional<QString>> downloadDirPref{"wide_download_dir",
                                                                                 WidePrefs::defaults().downloadDir};

    explicit WidePrefsController(PrefsStoreOpener openStore = &kit::prefs::PrefsStore::shared)
        : openStore_(std::move(openStore)) {}

    // A stored value of the wrong type reads as its default; a store that cannot be opened fails the load.
    QCoro::Task<WidePrefs> build() override;
    // Each setter writes first and then publishes a value built on what is current after the write (the
    // defaults when there is none); a failed write throws and leaves the value as it was.
    QCoro::Task<void> setAutoLogin(bool on);
    QCoro::Task<void> setLinkPreview(bool on);
    QCoro::Task<void> setDownloadDir(std::optional<QString> dir);

    // The loaded value, or the defaults while loading or after a failed load.
    WidePrefs valueOrDefaults() const;

private:
    template <class T>
    QCoro::Task<void> change(const kit::prefs::Pref<T>& pref, T WidePrefs::*field, T value);

    PrefsStoreOpener openStore_;
};

inline const auto widePrefsProvider =
    kit::makeNotifierProvider<WidePrefsController>({QStringLiteral("widePrefsProvider")});

// What readers show: the loaded value, else the defaults.
inline WidePrefs widePrefsOrDefaults(const kit::AsyncValue<WidePrefs>& state) {
    const WidePrefs* value = state.valueOrNull();
    return value ? *value : WidePrefs::defaults();
}

// "wide_auto_login" straight from the store, for the session restore before any screen exists. Never
// fails: absent, unreadable or not a bool all read as true.
QCoro::Task<bool> readAutoLoginPref(PrefsStoreOpener openStore = &kit::prefs::PrefsStore::shared);

} // namespace vl
