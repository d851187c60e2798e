/*
 * Checks file choosing in two layers. The selector tests put a recording runner in place of the
 * dialog: a test sets the answer, runs the selector's task to its end and compares the request
 * that reached the runner. The runner tests open a real QFileDialog, so they start the task, find
 * the dialog among the top-level widgets, close it and wait for the result last; waiting earlier
 * would block on a dialog nobody answers.
 */
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "plugins/file_selector/src/dialog_file_selector.h"
#include "plugins/file_selector/src/qt_file_dialog_runner.h"
#include "tests/plugins/support/run_task.h"

namespace {

using vl::plugins::DialogFileSelector;
using vl::plugins::FileDialogRequest;
using vl::plugins::FileDialogRunner;
using vl::plugins::QtFileDialogRunner;
using vl::test::runTask;
using Mode = FileDialogRequest::Mode;

// Records what the selector asks of the dialog and answers as the user would.
class RecordingRunner : public FileDialogRunner {
public:
    QCoro::Task<QStringList> run(FileDialogRequest request) override {
        // Stored before answering, one entry a call, so requests.last() belongs to the latest call
        // even when it was cancelled.
        requests << request;
        QStringList reply = answer; // a copy: GCC 12 moves from a member named in co_return
        co_return reply;
    }
    QList<FileDialogRequest> requests;
    QStringList answer; // empty: the user cancelled
};

class FileSelectorTest : public testing::Test {
protected:
    // The selector owns the runner through the unique_ptr; this pointer is for looking in and must
    // not be deleted. It has to be declared first, since its value initialises the selector.
    RecordingRunner* runner = new RecordingRunner;
    DialogFileSelector selector{std::unique_ptr<FileDialogRunner>(runner)};
};

TEST_F(FileSelectorTest, OpenPassesFiltersAndModeAndCancelGivesNothing) {
    vl::services::OpenFilesOptions options;
    options.title = "Attach";
    options.initialDirectory = "/home/user";
    // Three cases: a labelled filter becomes "Images (*.png *.jpg)", one without a label is its
    // bare pattern, and one without patterns is dropped.
    options.filters = {{"Images", {"*.png", "*.jpg"}}, {"", {"*.pdf"}}, {"Nothing", {}}};

    EXPECT_TRUE(runTask(selector.openFiles(options)).isEmpty());
    ASSERT_EQ(runner->requests.size(), 1);
    const FileDialogRequest& request = runner->requests.first();
    EXPECT_EQ(request.mode, Mode::OpenFile);
    EXPECT_EQ(request.title, "Attach");
    EXPECT_EQ(request.directory, "/home/user");
    EXPECT_EQ(request.nameFilters, QStringList({"Images (*.png *.jpg)", "*.pdf"}));

    options.multiple = true;
    runner->answer = {"/home/user/a.png", "/home/user/b.png"};
    EXPECT_EQ(runTask(selector.openFiles(options)), runner->answer);
    EXPECT_EQ(runner->requests.last().mode, Mode::OpenFiles);
}

TEST_F(FileSelectorTest, SingleOpenNeverGivesMoreThanOneFile) {
    // The runner answers with two files although one was asked for, so the selector itself has to
    // cut the list to the first.
    runner->answer = {"/a", "/b"};
    EXPECT_EQ(runTask(selector.openFiles({})), QStringList({"/a"}));
}

TEST_F(FileSelectorTest, SaveOffersOnlyTheSuggestedNameInTheFolder) {
    // Folder parts of a suggested name are dropped: "../../etc/cron.d/job" in /downloads
    // preselects /downloads/job. Without a folder the bare name stays, and without a name nothing
    // is preselected, not even the folder.
    const struct {
        const char* directory;
        const char* suggested;
        const char* preselected;
    } cases[] = {
        {"/downloads", "report.pdf", "/downloads/report.pdf"},
        {"/downloads", "../../etc/cron.d/job", "/downloads/job"},
        {"", "notes.txt", "notes.txt"},
        {"/downloads", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suggested);
        vl::services::SaveFileOptions options;
        options.initialDirectory = c.directory;
        options.suggestedName = c.suggested;
        options.filters = {{"Text", {"*.txt"}}};
        // The answer is still empty here, so each case also covers a cancelled save.
        EXPECT_EQ(runTask(selector.saveFile(options)), std::nullopt);
        EXPECT_EQ(runner->requests.last().mode, Mode::SaveFile);
        EXPECT_EQ(runner->requests.last().selectedFile, QString(c.preselected));
        EXPECT_EQ(runner->requests.last().nameFilters, QStringList({"Text (*.txt)"}));
    }
    runner->answer = {"/downloads/report.pdf"};
    EXPECT_EQ(runTask(selector.saveFile({})), QString("/downloads/report.pdf"));
}

TEST_F(FileSelectorTest, PickFolderStartsWhereAskedAndCancelGivesNothing) {
    EXPECT_EQ(runTask(selector.pickFolder({"Download folder", "/srv"})), std::nullopt);
    EXPECT_EQ(runner->requests.last().mode, Mode::Folder);
    EXPECT_EQ(runner->requests.last().directory, "/srv");
    runner->answer = {"/srv/files"};
    EXPECT_EQ(runTask(selector.pickFolder({})), QString("/srv/files"));
}

// The real dialog: it gets what was asked for, and closing it is an answer.
QFileDialog* openDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Hidden dialogs are skipped because a closed one may still exist. The first visible one
        // is returned, so a test should have one open at a time.
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

TEST(QtFileDialogRunnerTest, ShowsTheRequestAndGivesTheUsersAnswer) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("picked.txt");
    // Created up front because a dialog in ExistingFile mode does not accept a name that is not
    // there.
    QFile(file).open(QIODevice::WriteOnly);

    QtFileDialogRunner runner;
    FileDialogRequest request;
    request.mode = Mode::OpenFile;
    request.title = "Pick";
    request.directory = dir.path();
    request.nameFilters = {"Text (*.txt)", "All (*)"};

    // The dialog is already showing when run() returns its unfinished task, which lets the test
    // act as the user before it waits.
    auto cancelled = runner.run(request);
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Pick");
    EXPECT_EQ(dialog->nameFilters(), request.nameFilters);
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(dir.path()).absolutePath());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->reject();
    EXPECT_TRUE(runTask(std::move(cancelled)).isEmpty());

    auto chosen = runner.run(request);
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(file);
    // accept() is protected in QFileDialog but public in QDialog. The cast gets past the access
    // check, and the virtual call still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_EQ(runTask(std::move(chosen)), QStringList({file}));
}

TEST(QtFileDialogRunnerTest, ClosingTheWindowUnderTheDialogCancelsIt) {
    auto* window = new QWidget;
    window->show();
    // The request names no window, so the active one is what ties the dialog to this window.
    QApplication::setActiveWindow(window);
    QtFileDialogRunner runner;
    auto pending = runner.run({});
    ASSERT_NE(openDialog(), nullptr);
    // No button is pressed: the dialog goes away with its window, and the pending task still has
    // to finish, with an empty list, instead of waiting forever.
    delete window;
    EXPECT_TRUE(runTask(std::move(pending)).isEmpty());
}

} // namespace
