// The system's file and folder pickers.
#ifndef VELMORA_SERVICES_FILE_SELECTOR_H_
#define VELMORA_SERVICES_FILE_SELECTOR_H_

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vl::services {

// One entry of the picker's type list, e.g. {"Images", {"*.png", "*.jpg"}}.
struct FileTypeFilter {
    QString label;
    QStringList patterns;
};

struct OpenFilesOptions {
    QString title;                 // empty: the system's default
    QString initialDirectory;      // empty: the system's default
    QList<FileTypeFilter> filters; // empty: every file
    bool multiple = false;
};

struct SaveFileOptions {
    QString title;
    QString initialDirectory;
    QString suggestedName;
    QList<FileTypeFilter> filters;
};

struct PickFolderOptions {
    QString title;
    QString initialDirectory;
};

// Every result is an absolute path; a cancelled picker gives an empty result.
class FileSelector {
public:
    static constexpr const char* kServiceName = "velmora.file_selector";

    virtual ~FileSelector() = default;
    virtual QCoro::Task<QStringList> openFiles(OpenFilesOptions options) = 0;
    virtual QCoro::Task<std::optional<QString>> saveFile(SaveFileOptions options) = 0;
    virtual QCoro::Task<std::optional<QString>> pickFolder(PickFolderOptions options) = 0;
};

} // namespace vl::services

#endif // VELMORA_SERVICES_FILE_SELECTOR_H_
