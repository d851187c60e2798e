/*
 * Publishes a file selector that shows real Qt dialogs. The selector owns its runner, so the
 * deleter registered with the service frees both when it deletes the selector.
 */
#include "velmora/plugins/file_selector.h"

#include <memory>

#include "plugins/file_selector/src/dialog_file_selector.h"
#include "plugins/file_selector/src/qt_file_dialog_runner.h"

extern "C" void VlFileSelectorPluginRegister(VlPluginRegistrarRef registrar) {
    using vl::services::FileSelector;
    FileSelector* service = new vl::plugins::DialogFileSelector(std::make_unique<vl::plugins::QtFileDialogRunner>());
    VlPluginRegistrarPublishService(registrar, FileSelector::kServiceName, service,
                                    [](void* object) { delete static_cast<FileSelector*>(object); });
}
