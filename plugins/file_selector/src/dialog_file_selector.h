#ifndef VELMORA_PLUGINS_FILE_SELECTOR_DIALOG_FILE_SELECTOR_H_
#define VELMORA_PLUGINS_FILE_SELECTOR_DIALOG_FILE_SELECTOR_H_

#include <memory>

#include "plugins/file_selector/src/file_dialog_runner.h"
#include "velmora/services/file_selector.h"

namespace vl::plugins {

// The file selector over a dialog runner (the real QFileDialog, or a recorder in tests).
class DialogFileSelector : public services::FileSelector {
public:
    explicit DialogFileSelector(std::unique_ptr<FileDialogRunner> runner);

    QCoro::Task<QStringList> openFiles(services::OpenFilesOptions options) override;
    QCoro::Task<std::optional<QString>> saveFile(services::SaveFileOptions options) override;
    QCoro::Task<std::optional<QString>> pickFolder(services::PickFolderOptions options) override;

    // "Label (*.a *.b)" for each filter that has patterns.
    static QStringList nameFilters(const QList<services::FileTypeFilter>& filters);

private:
    std::unique_ptr<FileDialogRunner> runner_;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_FILE_SELECTOR_DIALOG_FILE_SELECTOR_H_
