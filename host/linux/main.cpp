// The program: the window with the engine's view, started from the "data" folder beside it.

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host/linux/engine_project.h"
#include "host/linux/engine_window.h"
#include "host/linux/native_plugins.h"

namespace {

// Milliseconds since the kernel started this process (start-up probe only).
long long millisecondsSinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // Field 22 (starttime); fields 1 and 2 came before the ')'.
    for (int index = 3; index <= 22 && fields >> field; ++index) {
    }
    const long ticks = sysconf(_SC_CLK_TCK);
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const long long nowMs = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    return nowMs - std::stoll(field) * 1000 / ticks;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string data = vl::host::programFolder() + "/data";
    auto project = vl::host::EngineProject::fromDataFolder(data, vl::host::commandLineArgumentsUtf8(argc, argv));

    vl::host::EngineWindow window(std::move(project), &vl::host::registerNativePlugins);
    const char* report = std::getenv("VL_REPORT_FIRST_FRAME");
    if (report != nullptr && std::string(report) == "1") {
        window.setShownObserver([] {
            std::fprintf(stderr, "first frame after %lld ms\n", millisecondsSinceProcessStart());
            std::fflush(stderr);
        });
    }
    if (!window.createTopLevel(QStringLiteral("Velmora"), QPoint(10, 10), QSize(430, 880))) return 1;
    window.setQuitOnClose(true);
    return VlEngineRunLoop(window.engine());
}
