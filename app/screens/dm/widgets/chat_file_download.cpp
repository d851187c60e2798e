/*
 * Runs a chat file download as a detached coroutine and tells the user how it ended. It resolves
 * the file's address, reads the preferences for the download folder, saves the file, then shows a
 * snack bar that can open the folder. A ChatFileSystemError hands the address to the external
 * browser instead, and other exceptions end in the failure text.
 */
#include "app/screens/dm/widgets/chat_file_download.h"

#include "app/chat/chat_files.h"
#include "app/config/platform_services.h"
#include "app/l10n/bind_text.h"
#include "app/state/wide_prefs_controller.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/ui/snack_bar_host.h"
#include "velmora/services/url_launcher.h"

#include <QCoroTask>
#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace vl {

namespace {

// The arguments are held by value because the coroutine outlives the call that started it. The
// QPointer turns null if the widget is deleted meanwhile; the container is a plain pointer and
// must outlive the download.
QCoro::Task<> downloadAndReport(QPointer<QWidget> context, kit::ProviderContainer* container, QString fileId,
                                QString failureText) {
    bool failed = false;
    // Declared outside the try block because the browser fallback needs the address after the save
    // has failed.
    QString address;
    bool external = false;
    try {
        auto cache = container->read(chatFileUrlCacheProvider);
        auto resolving = cache->resolve(fileId, true);
        address = co_await std::move(resolving);
        auto prefsTask = container->notifier(widePrefsProvider).future();
        const WidePrefs prefs = co_await std::move(prefsTask);
        auto saving = saveChatFile(QUrl(address), prefs.downloadDir);
        const QString saved = co_await std::move(saving);
        const QFileInfo info(saved);
        const QString folder = info.absolutePath();
        const AppLocalizations& l10n = currentLocalizations();
        kit::ui::showSnackBar(context, {l10n.chatFileSaved(info.fileName()), 4000, l10n.chatShowInFolder(),
                                        [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }, true});
        co_return;
    } catch (const ChatFileSystemError& error) {
        qWarning().noquote() << "[chat_files] save failed: " + QString::fromUtf8(error.what());
        // C++ forbids co_await inside a catch handler, so the handler only sets a flag and the
        // browser is launched below.
        external = true;
    } catch (const std::exception& error) {
        qWarning().noquote() << "[chat_files] download failed: " + QString::fromUtf8(error.what());
        failed = true;
    }
    if (external) {
        auto* launcher = PlatformServices::urlLauncher();
        bool opened = false;
        if (launcher) {
            try {
                auto launching = launcher->launch(QUrl(address));
                opened = co_await std::move(launching);
            } catch (const std::exception&) {
                opened = false;
            }
        }
        // A missing launcher, a refused launch and an exception all leave opened false, and so
        // show the failure text.
        failed = !opened;
    }
    if (failed)
        kit::ui::showSnackBar(context, {failureText, 4000});
}

} // namespace

void launchChatFileDownload(QWidget* context, kit::ProviderContainer& container, const QString& fileId,
                            const QString& failureText) {
    kit::startDetached("chat_files", downloadAndReport(QPointer<QWidget>(context), &container, fileId, failureText));
}

} // namespace vl
