#include "app/shell/desktop_session_end.h"

#include "app/screens/home/meeting_note/meeting_note_close_guard.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace vl {

namespace {

int signalPipe[2] = {-1, -1};
unsigned boundSeconds = 30;
// The signal that started the orderly end, and how many Ctrl-Cs came. Atomic: two signals may be handled at once
// on two threads.
std::atomic<int> firstSignal{0};
std::atomic<int> interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free, "used in signal handlers");

// The end ran past its bound: the process ends by the signal that asked for the end, so the status names it.
void onBoundPassed(int) {
    const int signal = firstSignal.load();
    ::signal(signal, SIG_DFL);
    ::kill(::getpid(), signal); // to the process: whichever thread does not block it takes it
}

// Only what is safe in a signal handler: the loop is told through the pipe. Signals that come together, or a repeat
// of the request, are that one request; only a second Ctrl-C or the bound ends the process at once.
void onEndSignal(int signal) {
    const int saved = errno;
    const int earlierInterrupts = signal == SIGINT ? interrupts.fetch_add(1) : 0;
    int none = 0;
    if (firstSignal.compare_exchange_strong(none, signal)) {
        struct sigaction watchdog {};
        watchdog.sa_handler = &onBoundPassed;
        sigemptyset(&watchdog.sa_mask);
        (void)::sigaction(SIGALRM, &watchdog, nullptr);
        ::alarm(boundSeconds);
        const unsigned char byte = static_cast<unsigned char>(signal);
        (void)!::write(signalPipe[1], &byte, 1);
    } else if (earlierInterrupts > 0) {
        ::signal(SIGINT, SIG_DFL);
        ::raise(SIGINT); // delivered once this handler returns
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
    // One handler at a time on a thread.
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        if (signal != SIGTERM) {
            // Started under `nohup`, or in the background of a script without job control: the terminal's hang-up
            // or Ctrl-C was meant not to end the client, and still does not.
            struct sigaction inherited {};
            if (::sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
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

void endWithTheDesktopSession(std::chrono::seconds bound) {
    static bool installed = false;
    if (installed || !QCoreApplication::instance())
        return;
    installed = true;
    boundSeconds = static_cast<unsigned>(std::max<std::chrono::seconds::rep>(bound.count(), 1));
    endOnSignals();
    answerTheSessionManager();
}

} // namespace vl
