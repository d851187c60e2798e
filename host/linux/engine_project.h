// Where the engine finds the application: the folder "data" beside the program.
#ifndef VELMORA_HOST_LINUX_ENGINE_PROJECT_H_
#define VELMORA_HOST_LINUX_ENGINE_PROJECT_H_

#include <string>
#include <vector>

#include "velmora/engine.h"

namespace vl::host {

struct EngineProject {
    std::string assetsPath;
    std::string icuDataPath;
    std::string appLibraryPath;
    std::vector<std::string> arguments;

    // The assets folder, the ICU data file and the application library inside `dataFolder`.
    static EngineProject fromDataFolder(const std::string& dataFolder, std::vector<std::string> arguments);
};

// The command line without the program name. Linux arguments are bytes: one that is not valid UTF-8
// becomes the empty string, so the application only ever sees UTF-8.
std::vector<std::string> commandLineArgumentsUtf8(int argc, const char* const* argv);

// The folder holding the running program.
std::string programFolder();

} // namespace vl::host

#endif // VELMORA_HOST_LINUX_ENGINE_PROJECT_H_
