#pragma once

#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace vl {

// One running copy of the client per data folder. Copies on one folder share one stored sign-in, and the service
// renews the refresh cookie at every refresh, so a second copy's refresh would end the first copy's session. The
// first launch claims the folder: a lock and a local socket in the member's private runtime folder, named after
// the folder. A later launch asks the running copy to bring its window forward and ends before it restores a
// session or reads the keyring.
class SingleLaunch {
public:
    enum class Outcome {
        first,      // this process is the folder's copy and answers later launches
        handedOff,  // the running copy brought its window forward: this launch ends
        unanswered, // a running copy holds the folder but did not answer: this launch ends too
        unguarded,  // no private runtime folder, or no lock could be made there: runs on alone, as before
    };

    // `bringForward` runs in the first copy for each later launch.
    SingleLaunch(QString dataFolder, QString runtimeFolder, std::function<void()> bringForward);
    ~SingleLaunch();
    SingleLaunch(const SingleLaunch&) = delete;
    SingleLaunch& operator=(const SingleLaunch&) = delete;

    // Blocks for at most `answerWithin` while a running copy answers.
    Outcome claim(std::chrono::milliseconds answerWithin = std::chrono::seconds(10));
    const QString& dataFolder() const { return dataFolder_; }

    // The lock's and the socket's name: one per canonical data folder.
    static QString nameFor(const QString& dataFolder);
    // A folder only its owner, this user, can enter: nobody else can make or reach a socket in it.
    static bool isPrivateFolder(const QString& folder);

private:
    Outcome askRunningCopy(std::chrono::milliseconds answerWithin);
    void listen();
    void answer(QLocalSocket* peer);

    QString dataFolder_;
    QString runtimeFolder_;
    std::function<void()> bringForward_;
    std::unique_ptr<QLockFile> lock_;
    QPointer<QLocalServer> server_; // a child of the application object: gone with it at the latest
};

// For the entry: claims this process's data folder (the app's local data location) once. Gives the exit code when
// this launch must end without a window: 0 when the running copy came forward, 1 when it holds the folder but did
// not answer; nothing when this process is the folder's copy.
std::optional<int> handOffToRunningCopy();

// Un-minimises, raises and activates the window that holds the app's root; one not shown yet shows itself.
void bringAppWindowForward();

} // namespace vl
