// Registers the native plug-ins that this build has, in their fixed order.
#ifndef VELMORA_HOST_LINUX_NATIVE_PLUGINS_H_
#define VELMORA_HOST_LINUX_NATIVE_PLUGINS_H_

#include "velmora/engine.h"

namespace vl::host {

void registerNativePlugins(VlEngineRef engine);

} // namespace vl::host

#endif // VELMORA_HOST_LINUX_NATIVE_PLUGINS_H_
