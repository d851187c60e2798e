/*
 * Decides which addresses may leave the app and passes those to an opener function, by default the
 * desktop's. launch applies canLaunch itself, so callers need not ask first.
 */
#include "plugins/url_launcher/src/desktop_url_launcher.h"

#include <QDebug>
#include <QDesktopServices>

namespace vl::plugins {

DesktopUrlLauncher::DesktopUrlLauncher()
    : DesktopUrlLauncher([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {}

DesktopUrlLauncher::DesktopUrlLauncher(Opener opener) : opener_(std::move(opener)) {}

bool DesktopUrlLauncher::canLaunch(const QUrl& url) const {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("mailto") || scheme == QLatin1String("tel");
}

QCoro::Task<bool> DesktopUrlLauncher::launch(QUrl url) {
    if (!canLaunch(url)) {
        // Only the scheme: the rest of an address may carry tokens.
        qWarning().noquote() << "[url_launcher] launch failure: refused scheme" << url.scheme();
        co_return false;
    }
    // The result is the opener's own answer, so false here means an allowed address was not
    // opened.
    const bool opened = opener_(url);
    if (!opened)
        qWarning().noquote() << "[url_launcher] launch failure: the system did not open the address";
    co_return opened;
}

} // namespace vl::plugins
