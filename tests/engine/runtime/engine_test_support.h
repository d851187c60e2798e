// Engines over the stand-in application libraries.
#ifndef VELMORA_TESTS_ENGINE_TEST_SUPPORT_H_
#define VELMORA_TESTS_ENGINE_TEST_SUPPORT_H_

#include <string>
#include <vector>

#include "velmora/engine.h"

namespace vl::test {

// The argument vector lives until VlEngineCreate returns, so the engine must have copied what it
// needs by then. Returns null when the engine refuses the project; otherwise the caller owns the
// engine.
inline VlEngineRef createEngine(const char* library, std::vector<const char*> arguments = {},
                                const char* assets = "/tmp/assets") {
    VlEngineProjectDesc project{};
    project.struct_size = sizeof(project);
    project.assets_path = assets;
    project.icu_data_path = "/nonexistent/icudtl.dat";
    project.app_library_path = library;
    project.entrypoint_argc = static_cast<int>(arguments.size());
    // Without arguments the engine gets a null argv together with a count of 0.
    project.entrypoint_argv = arguments.empty() ? nullptr : arguments.data();
    return VlEngineCreate(&project);
}

} // namespace vl::test

#endif // VELMORA_TESTS_ENGINE_TEST_SUPPORT_H_
