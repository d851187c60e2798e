#include "app/shell/desktop_session_end.h"

#include "app/screens/home/meeting_note/meeting_note_close_guard.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace vl {

namespace {

int signalPipe[2] = {-1, -1};
// Set by the first end signal: the orderly end is under way.
volatile std::sig_atomic_t ending = 0;

// Only what is safe in a signal handler: the loop is told through the pipe. A second signal while the orderly end
// is under way (it may hang) ends the process at once, and its status names that signal.
void onEndSignal(int signal) {
    const int saved = errno;
    if (ending) {
        ::signal(signal, SIG_DFL);
        ::raise(signal); // delivered once this handler returns
    } else {
        ending = 1;
        const unsigned char byte = static_cast<unsigned char>(signal);
        (void)!::write(signalPipe[1], &byte, 1);
    }
    errno = saved;
}

void endOnSignals() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning().noquote() << "[shell] end signals failure:" << std::strerror(errno);
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        unsigned char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {}
        qInfo().noquote() << "[shell] told to end by the system: ending in order";
        endAppWithoutAsking();
    });
    struct sigaction action {};
    action.sa_handler = &onEndSignal;
    sigemptyset(&action.sa_mask);
    // One handler at a time: a second signal arriving inside the first's sees it under way.
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        if (signal == SIGINT) {
            // A shell starting the client in the background without job control has it ignore Ctrl-C: it stays so.
            struct sigaction inherited {};
            if (::sigaction(SIGINT, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
                continue;
        }
        if (::sigaction(signal, &action, nullptr) != 0)
            qWarning().noquote() << "[shell] end signals failure:" << std::strerror(errno);
    }
}

void answerTheSessionManager() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // Direct: the session manager is only valid inside the call.
    QObject::connect(
        app, &QGuiApplication::commitDataRequest, app,
        [](QSessionManager& manager) {
            if (!answerSessionSave([&manager] { return manager.allowsInteraction(); }))
                manager.cancel();
            manager.release();
        },
        Qt::DirectConnection);
    QObject::connect(
        app, &QGuiApplication::saveStateRequest, app, [](QSessionManager&) { (void)answerSessionSave({}); },
        Qt::DirectConnection);
}

} // namespace

void endWithTheDesktopSession() {
    static bool installed = false;
    if (installed || !QCoreApplication::instance())
        return;
    installed = true;
    endOnSignals();
    answerTheSessionManager();
}

} // namespace vl
