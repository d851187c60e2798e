#pragma once
// What the scroll probes share: the application set up as the client runs it (offscreen unless
// QT_QPA_PLATFORM says otherwise), a window of the client's size, the resident set, and the frame timing of
// a list scrolled one wheel step per frame.

#include "app/l10n/localization_scope.h"
#include "app/theme/app_theme.h"
#include "kit/theme/theme_manager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace vl::bench {

namespace detail {
inline int& offscreenUnlessSet(int& argc) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return argc;
}
} // namespace detail

// The QApplication with the app's themes and its English texts.
class ProbeApp {
public:
    ProbeApp(int& argc, char** argv) : app_(detail::offscreenUnlessSet(argc), argv) {
        kit::theme::ThemeManager::instance().setThemes(buildAppTheme(), buildDarkTheme());
        scope_.setLocale(QStringLiteral("en"));
    }

private:
    QApplication app_;
    LocalizationScope scope_;
};

// The resident set of this process in KB.
inline long residentKb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// Growth of the resident set since `beforeKb`, per 1,000 of `count` items.
inline double kbPer1000Since(long beforeKb, int count) { return double(residentKb() - beforeKb) / (count / 1000.0); }

// What a probe reports of one list; each probe fills the figures it measures.
struct ScrollFigures {
    double firstPaintMs = 0;
    double fillMs = 0;
    double medianMs = 0;
    double worstMs = 0;
    double kbPer1000 = 0;
};

// Gives `window` the client's size and returns its margin-less column for the list under test.
inline QVBoxLayout* clientColumn(QWidget& window) {
    window.resize(430, 880);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// The plain list view the probes compare against, scrolled by pixels, in `window`'s column.
inline QListView* plainListIn(QWidget& window) {
    QVBoxLayout* layout = clientColumn(window);
    auto* view = new QListView(&window);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    layout->addWidget(view);
    return view;
}

enum class ScrollDirection { Down, Up };

// Scrolls `bar` by `step` per frame for `frames` frames, repainting `surface` at once, and times each frame
// into the median and worst figures. Upwards starts from the end, as a reader goes back; at the far end
// it starts over.
inline void timeScroll(QScrollBar* bar, QWidget* surface, ScrollFigures& out, ScrollDirection direction, int frames,
                       int step) {
    const bool up = direction == ScrollDirection::Up;
    std::vector<double> times;
    times.reserve(frames);
    QElapsedTimer timer;
    if (up)
        bar->setValue(bar->maximum());
    for (int i = 0; i < frames; ++i) {
        timer.start();
        bar->setValue(up ? std::max(bar->value() - step, bar->minimum())
                         : std::min(bar->value() + step, bar->maximum()));
        surface->repaint();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (up && bar->value() == bar->minimum())
            bar->setValue(bar->maximum());
        else if (!up && bar->value() == bar->maximum())
            bar->setValue(0);
    }
    std::sort(times.begin(), times.end());
    out.medianMs = times[times.size() / 2];
    out.worstMs = times.back();
}

} // namespace vl::bench
