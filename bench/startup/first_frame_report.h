// Prints "first frame after N ms" (N counted from the kernel's start of the process) once the window's
// first expose has been painted and flushed. The client's host reports the same moment the same way.
#ifndef VELMORA_BENCH_STARTUP_FIRST_FRAME_REPORT_H_
#define VELMORA_BENCH_STARTUP_FIRST_FRAME_REPORT_H_

#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWindow>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace vl::bench {

inline long long millisecondsSinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    for (int index = 3; index <= 22 && fields >> field; ++index) { // field 22: starttime
    }
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const long long nowMs = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    return nowMs - std::stoll(field) * 1000 / sysconf(_SC_CLK_TCK);
}

class FirstFrameReport : public QObject {
public:
    explicit FirstFrameReport(QWindow* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            // The expose is painted and flushed while it is handled: report on the next turn.
            QMetaObject::invokeMethod(
                this,
                [] {
                    std::fprintf(stderr, "first frame after %lld ms\n", millisecondsSinceProcessStart());
                    std::fflush(stderr);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace vl::bench

#endif // VELMORA_BENCH_STARTUP_FIRST_FRAME_REPORT_H_
