// The program: the window with the engine's view, started from the "data" folder beside it.

#include <cstdlib>
#include <string>

#include <QWidget>

#include "bench/startup/first_frame_report.h"
#include "host/linux/engine_project.h"
#include "host/linux/engine_window.h"
#include "host/linux/native_plugins.h"

int main(int argc, char** argv) {
    const std::string data = vl::host::programFolder() + "/data";
    auto project = vl::host::EngineProject::fromDataFolder(data, vl::host::commandLineArgumentsUtf8(argc, argv));

    vl::host::EngineWindow window(std::move(project), &vl::host::registerNativePlugins);
    const char* report = std::getenv("VL_REPORT_FIRST_FRAME");
    if (report != nullptr && std::string(report) == "1") {
        // The start-up probe's yardstick window reports the same moment with the same code.
        window.setShownObserver([&window] { new vl::bench::FirstFrameReport(window.window()->windowHandle()); });
    }
    if (!window.createTopLevel(QStringLiteral("Velmora"), QPoint(10, 10), QSize(430, 880)))
        return 1;
    window.setQuitOnClose(true);
    return VlEngineRunLoop(window.engine());
}
