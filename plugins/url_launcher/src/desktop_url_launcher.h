#ifndef VELMORA_PLUGINS_URL_LAUNCHER_DESKTOP_URL_LAUNCHER_H_
#define VELMORA_PLUGINS_URL_LAUNCHER_DESKTOP_URL_LAUNCHER_H_

#include <functional>

#include "velmora/services/url_launcher.h"

namespace vl::plugins {

// Hands allowed addresses to the desktop (QDesktopServices by default; tests pass a recorder).
class DesktopUrlLauncher : public services::UrlLauncher {
public:
    using Opener = std::function<bool(const QUrl& url)>;

    DesktopUrlLauncher();
    explicit DesktopUrlLauncher(Opener opener);

    bool canLaunch(const QUrl& url) const override;
    QCoro::Task<bool> launch(QUrl url) override;

private:
    Opener opener_;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_URL_LAUNCHER_DESKTOP_URL_LAUNCHER_H_
