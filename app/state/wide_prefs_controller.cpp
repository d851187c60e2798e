/*
 * Loads the three desktop preferences into one value and changes them one at a time. The public
 * setters all go through change(), which writes the store and then publishes a copy of the current
 * value with one field replaced. readAutoLoginPref() bypasses the controller and its state and
 * reads the store directly.
 */
#include "app/state/wide_prefs_controller.h"

namespace vl {

WidePrefs WidePrefsController::valueOrDefaults() const {
    return hasState() ? widePrefsOrDefaults(state()) : WidePrefs::defaults();
}

QCoro::Task<WidePrefs> WidePrefsController::build() {
    const auto store = openStore_();
    // A value stored with the wrong type reads as its default rather than failing the load, which chat
    // downloads wait on.
    WidePrefs prefs;
    prefs.autoLogin = autoLoginPref.read(*store);
    prefs.linkPreview = linkPreviewPref.read(*store);
    prefs.downloadDir = downloadDirPref.read(*store);
    co_return prefs;
}

// Sharing T between the preference and the member pointer makes pairing a key with a field of
// another type a compile error. The preference is held by reference, which is sound for the static
// members passed here.
template <class T>
QCoro::Task<void> WidePrefsController::change(const kit::prefs::Pref<T>& pref, T WidePrefs::*field, T value) {
    // The write must precede the move of value below, and a throw here skips the publishing. From
    // auto-login off and link preview on, turning the preview off publishes both as off and keeps
    // the folder.
    pref.write(*openStore_(), value);
    WidePrefs next = valueOrDefaults();
    next.*field = std::move(value);
    setData(std::move(next));
    co_return;
}

QCoro::Task<void> WidePrefsController::setAutoLogin(bool on) {
    return change(autoLoginPref, &WidePrefs::autoLogin, on);
}

QCoro::Task<void> WidePrefsController::setLinkPreview(bool on) {
    return change(linkPreviewPref, &WidePrefs::linkPreview, on);
}

QCoro::Task<void> WidePrefsController::setDownloadDir(std::optional<QString> dir) {
    return change(downloadDirPref, &WidePrefs::downloadDir, std::move(dir));
}

QCoro::Task<bool> readAutoLoginPref(PrefsStoreOpener openStore) {
    try {
        // The store is opened inside the try, so a failure to open it also ends in the logged
        // fallback of true.
        co_return WidePrefsController::autoLoginPref.read(*openStore());
    } catch (...) {
        qInfo("[prefs] read auto-login failure: %s", qPrintable(kit::exceptionText(std::current_exception())));
        co_return true;
    }
}

} // namespace vl
