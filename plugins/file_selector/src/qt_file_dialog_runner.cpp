/*
 * Shows one QFileDialog without blocking: it configures the dialog from the request, opens it and
 * suspends until it finishes or is destroyed. The dialog is a child of the active window and can
 * die with it during the wait, which is why it is held through a QPointer.
 */
#include "plugins/file_selector/src/qt_file_dialog_runner.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

#include "plugins/support/one_shot.h"

namespace vl::plugins {

QCoro::Task<QStringList> QtFileDialogRunner::run(FileDialogRequest request) {
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
    // The dialog must outlive its own closing, because the selected files are read after the wait;
    // it is released by hand below.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowModality(Qt::WindowModal);
    if (!request.title.isEmpty())
        dialog->setWindowTitle(request.title);
    if (!request.directory.isEmpty())
        dialog->setDirectory(request.directory);
    switch (request.mode) {
    case FileDialogRequest::Mode::OpenFile:
        dialog->setFileMode(QFileDialog::ExistingFile);
        break;
    case FileDialogRequest::Mode::OpenFiles:
        dialog->setFileMode(QFileDialog::ExistingFiles);
        break;
    case FileDialogRequest::Mode::SaveFile:
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        break;
    case FileDialogRequest::Mode::Folder:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    if (!request.nameFilters.isEmpty())
        dialog->setNameFilters(request.nameFilters);
    if (!request.selectedFile.isEmpty())
        dialog->selectFile(request.selectedFile);

    // Finishing, or the window under the dialog closing and taking the dialog with it.
    OneShot<int> result;
    QObject::connect(dialog, &QDialog::finished, dialog, result.deliverer());
    // Without this a dialog deleted along with its parent would never finish, and the caller would
    // wait forever.
    QObject::connect(dialog, &QObject::destroyed, [deliver = result.deliverer()] { deliver(QDialog::Rejected); });
    dialog->open();
    const int code = co_await result;

    QStringList chosen;
    // Null when the parent window took the dialog with it; the empty list then reads as a cancel.
    if (dialog) {
        if (code == QDialog::Accepted)
            chosen = dialog->selectedFiles();
        dialog->deleteLater();
    }
    co_return chosen;
}

} // namespace vl::plugins
