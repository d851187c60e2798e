// Test-only controls and records of the Win32 test build of the engine library. The library implements
// velmora/engine.h with a painting child window and an in-process messenger; these let tests steer and inspect it.
//
// Environment, read when an engine is created:
//   VL_TEST_ENGINE_FAIL_CREATE=1       VlEngineCreate returns NULL.
//   VL_TEST_ENGINE_REPORT=<file>       writes the project's entry-point arguments there (UTF-8).
//   VL_TEST_ENGINE_CLOSE_AFTER_FRAME=1 after the first frame's callback, records whether the top-level window
//                                      is visible in the report and closes it.
#ifndef VELMORA_TEST_ENGINE_HOOKS_H_
#define VELMORA_TEST_ENGINE_HOOKS_H_

#include "velmora/engine.h"

#ifdef __cplusplus
extern "C" {
#endif

VL_ENGINE_EXPORT void VlTestEngineSetFailCreate(bool fail);
// The DPI that VlGetDpiForMonitor reports for every monitor (96 initially).
VL_ENGINE_EXPORT void VlTestEngineSetMonitorDpi(unsigned int dpi);
// VlViewControllerHandleTopLevelWindowProc claims `message` with `result` (0: claims nothing).
VL_ENGINE_EXPORT void VlTestEngineSetClaimedMessage(unsigned int message, intptr_t result);

// The most recently created engine, or NULL.
VL_ENGINE_EXPORT VlEngineRef VlTestEngineLast(void);
VL_ENGINE_EXPORT int VlTestEngineLiveControllers(void);

// 0: assets folder, 1: ICU data file, 2: application library.
VL_ENGINE_EXPORT const char* VlTestEngineProjectPath(VlEngineRef engine, int which);
VL_ENGINE_EXPORT int VlTestEngineArgumentCount(VlEngineRef engine);
VL_ENGINE_EXPORT const char* VlTestEngineArgument(VlEngineRef engine, int index);

// Registrar requests and what each plug-in published, in order, as "plugin_name" or "plugin_name=service".
VL_ENGINE_EXPORT int VlTestEngineRecordCount(VlEngineRef engine);
VL_ENGINE_EXPORT const char* VlTestEngineRecord(VlEngineRef engine, int index);

VL_ENGINE_EXPORT int VlTestEngineFramesDrawn(VlEngineRef engine);
VL_ENGINE_EXPORT int VlTestEngineFontReloads(VlEngineRef engine);
VL_ENGINE_EXPORT void VlTestEngineViewSize(VlEngineRef engine, int* width, int* height);

#ifdef __cplusplus
}
#endif

#endif // VELMORA_TEST_ENGINE_HOOKS_H_
