/*
 * Translates the file selector's calls into dialog requests, awaits the runner and shapes its list
 * of paths into each call's result. The runner is owned here and does all the showing, so this
 * code holds no widget. An empty list means cancelled: opening passes it on as it is, saving and
 * picking a folder turn it into nullopt.
 */
#include "plugins/file_selector/src/dialog_file_selector.h"

#include <QDir>
#include <QFileInfo>

namespace vl::plugins {

DialogFileSelector::DialogFileSelector(std::unique_ptr<FileDialogRunner> runner) : runner_(std::move(runner)) {}

QStringList DialogFileSelector::nameFilters(const QList<services::FileTypeFilter>& filters) {
    QStringList result;
    for (const services::FileTypeFilter& filter : filters) {
        // A filter without patterns would match nothing by name, so it is dropped, label included.
        if (filter.patterns.isEmpty())
            continue;
        const QString patterns = filter.patterns.join(QLatin1Char(' '));
        // Label "Images" with *.png and *.jpg gives "Images (*.png *.jpg)"; without a label the
        // bare patterns stand alone.
        result << (filter.label.isEmpty() ? patterns : QStringLiteral("%1 (%2)").arg(filter.label, patterns));
    }
    return result;
}

QCoro::Task<QStringList> DialogFileSelector::openFiles(services::OpenFilesOptions options) {
    FileDialogRequest request;
    request.mode = options.multiple ? FileDialogRequest::Mode::OpenFiles : FileDialogRequest::Mode::OpenFile;
    request.title = options.title;
    request.directory = options.initialDirectory;
    request.nameFilters = nameFilters(options.filters);
    QStringList chosen = co_await runner_->run(request);
    // Keeps the promise of at most one path even if a runner returns more.
    if (!options.multiple && chosen.size() > 1)
        chosen = chosen.mid(0, 1);
    co_return chosen;
}

QCoro::Task<std::optional<QString>> DialogFileSelector::saveFile(services::SaveFileOptions options) {
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::SaveFile;
    request.title = options.title;
    request.directory = options.initialDirectory;
    request.nameFilters = nameFilters(options.filters);
    // Names often come from a server: only the last segment is offered, never a path elsewhere.
    const QString name = QFileInfo(options.suggestedName).fileName();
    // "../../a.txt" has become "a.txt" here, while "docs/" leaves an empty name and nothing is
    // pre-filled. With a directory the name is joined to it, so "/tmp" gives "/tmp/a.txt".
    if (!name.isEmpty()) {
        request.selectedFile =
            options.initialDirectory.isEmpty() ? name : QDir(options.initialDirectory).filePath(name);
    }
    const QStringList chosen = co_await runner_->run(request);
    if (chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

QCoro::Task<std::optional<QString>> DialogFileSelector::pickFolder(services::PickFolderOptions options) {
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Folder;
    request.title = options.title;
    request.directory = options.initialDirectory;
    const QStringList chosen = co_await runner_->run(request);
    if (chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

} // namespace vl::plugins
