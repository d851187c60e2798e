#ifndef VELMORA_PLUGINS_FILE_SELECTOR_QT_FILE_DIALOG_RUNNER_H_
#define VELMORA_PLUGINS_FILE_SELECTOR_QT_FILE_DIALOG_RUNNER_H_

#include "plugins/file_selector/src/file_dialog_runner.h"

namespace vl::plugins {

// A window-modal QFileDialog over the active window (the platform's native dialog where it has one).
class QtFileDialogRunner : public FileDialogRunner {
public:
    QCoro::Task<QStringList> run(FileDialogRequest request) override;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_FILE_SELECTOR_QT_FILE_DIALOG_RUNNER_H_
