#pragma once

#include "app/state/theme_controller.h"
#include "app/state/wide_prefs.h"
#include "kit/async/async_value.h"

#include <QObject>

#include <qcoro/qcorotask.h>

namespace vl {

// Loads and changes WidePrefs in the preferences store. Kept for the life of the process; a new sign-in
// keeps the values.
class WidePrefsController : public QObject {
    Q_OBJECT
public:
    static constexpr auto kAutoLoginKey = "wide_auto_login";
    static constexpr auto kLinkPreviewKey = "wide_link_preview";
    static constexpr auto kDownloadDirKey = "wide_download_dir";

    explicit WidePrefsController(PrefsStoreOpener openStore = &kit::prefs::PrefsStore::shared,
                                 QObject* parent = nullptr);

    const kit::AsyncValue<WidePrefs>& state() const { return state_; }
    // The loaded value, or the defaults while loading or after a failed load.
    WidePrefs valueOrDefaults() const;

    // A stored value of the wrong type, or a store that cannot be opened, leaves the error as the state.
    void build();
    // Each setter writes first and then publishes a value built on what is current after the write; a
    // failed write throws and leaves the value as it was.
    QCoro::Task<void> setAutoLogin(bool on);
    QCoro::Task<void> setLinkPreview(bool on);
    QCoro::Task<void> setDownloadDir(std::optional<QString> dir);

signals:
    void stateChanged();

private:
    void publish(kit::AsyncValue<WidePrefs> next);

    PrefsStoreOpener openStore_;
    kit::AsyncValue<WidePrefs> state_;
};

// "wide_auto_login" straight from the store, for the session restore before any screen exists. Never
// fails: absent, unreadable or not a bool all read as true.
QCoro::Task<bool> readAutoLoginPref(PrefsStoreOpener openStore = &kit::prefs::PrefsStore::shared);

} // namespace vl
