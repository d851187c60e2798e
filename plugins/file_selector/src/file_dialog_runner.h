#ifndef VELMORA_PLUGINS_FILE_SELECTOR_FILE_DIALOG_RUNNER_H_
#define VELMORA_PLUGINS_FILE_SELECTOR_FILE_DIALOG_RUNNER_H_

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace vl::plugins {

struct FileDialogRequest {
    enum class Mode { OpenFile, OpenFiles, SaveFile, Folder };
    Mode mode = Mode::OpenFile;
    QString title;
    QString directory;
    QString selectedFile;    // pre-filled name (save)
    QStringList nameFilters; // "Label (*.a *.b)"

    bool operator==(const FileDialogRequest&) const = default;
};

// Shows one file dialog; the chosen paths, or empty when it was cancelled.
class FileDialogRunner {
public:
    virtual ~FileDialogRunner() = default;
    virtual QCoro::Task<QStringList> run(FileDialogRequest request) = 0;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_FILE_SELECTOR_FILE_DIALOG_RUNNER_H_
