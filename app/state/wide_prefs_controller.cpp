#include "app/state/wide_prefs_controller.h"

namespace vl {

WidePrefsController::WidePrefsController(PrefsStoreOpener openStore, QObject* parent)
    : QObject(parent), openStore_(std::move(openStore)) {}

WidePrefs WidePrefsController::valueOrDefaults() const {
    const WidePrefs* value = state_.valueOrNull();
    return value ? *value : WidePrefs::defaults();
}

void WidePrefsController::publish(kit::AsyncValue<WidePrefs> next) {
    state_ = std::move(next);
    emit stateChanged();
}

void WidePrefsController::build() {
    publish(state_.toLoading());
    try {
        const auto store = openStore_();
        WidePrefs prefs;
        prefs.autoLogin = store->getBool(QLatin1String(kAutoLoginKey)).value_or(true);
        prefs.linkPreview = store->getBool(QLatin1String(kLinkPreviewKey)).value_or(true);
        prefs.downloadDir = store->getString(QLatin1String(kDownloadDirKey));
        publish(kit::AsyncValue<WidePrefs>::data(std::move(prefs)));
    } catch (...) {
        qWarning("[prefs] load desktop preferences failure: %s",
                 qPrintable(kit::exceptionText(std::current_exception())));
        publish(kit::AsyncValue<WidePrefs>::error(std::current_exception()));
    }
}

QCoro::Task<void> WidePrefsController::setAutoLogin(bool on) {
    openStore_()->setBool(QLatin1String(kAutoLoginKey), on);
    WidePrefs next = valueOrDefaults();
    next.autoLogin = on;
    publish(kit::AsyncValue<WidePrefs>::data(std::move(next)));
    co_return;
}

QCoro::Task<void> WidePrefsController::setLinkPreview(bool on) {
    openStore_()->setBool(QLatin1String(kLinkPreviewKey), on);
    WidePrefs next = valueOrDefaults();
    next.linkPreview = on;
    publish(kit::AsyncValue<WidePrefs>::data(std::move(next)));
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
    publish(kit::AsyncValue<WidePrefs>::data(std::move(next)));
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
