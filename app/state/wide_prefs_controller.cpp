#include "app/state/wide_prefs_controller.h"

namespace vl {

WidePrefs WidePrefsController::valueOrDefaults() const {
    try {
        return widePrefsOrDefaults(state());
    } catch (const std::logic_error&) {
        return WidePrefs::defaults();  // not built yet
    }
}

QCoro::Task<WidePrefs> WidePrefsController::build() {
    const auto store = openStore_();
    WidePrefs prefs;
    prefs.autoLogin = store->getBool(QLatin1String(kAutoLoginKey)).value_or(true);
    prefs.linkPreview = store->getBool(QLatin1String(kLinkPreviewKey)).value_or(true);
    prefs.downloadDir = store->getString(QLatin1String(kDownloadDirKey));
    co_return prefs;
}

QCoro::Task<void> WidePrefsController::setAutoLogin(bool on) {
    openStore_()->setBool(QLatin1String(kAutoLoginKey), on);
    WidePrefs next = valueOrDefaults();
    next.autoLogin = on;
    setData(std::move(next));
    co_return;
}

QCoro::Task<void> WidePrefsController::setLinkPreview(bool on) {
    openStore_()->setBool(QLatin1String(kLinkPreviewKey), on);
    WidePrefs next = valueOrDefaults();
    next.linkPreview = on;
    setData(std::move(next));
    co_return;
}

QCoro::Task<void> WidePrefsController::setDownloadDir(std::optional<QString> dir) {
    const auto store = openStore_();
    if (dir)
        store->setString(QLatin1String(kDownloadDirKey), *dir);
    else
        store->remove(QLatin1String(kDownloadDirKey));
    WidePrefs next = valueOrDefaults();
    next.downloadDir = std::move(dir);
    setData(std::move(next));
    co_return;
}

QCoro::Task<bool> readAutoLoginPref(PrefsStoreOpener openStore) {
    try {
        co_return openStore()->getBool(QLatin1String(WidePrefsController::kAutoLoginKey)).value_or(true);
    } catch (...) {
        qInfo("[prefs] read auto-login failure: %s", qPrintable(kit::exceptionText(std::current_exception())));
        co_return true;
    }
}

} // namespace vl
