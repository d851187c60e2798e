#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QLocalServer;
class QLocalSocket;
class QDialog;
class QTimer;

namespace vl {

// One running copy of the client per data folder. Copies on one folder share one stored sign-in, and the service
// renews the refresh cookie at every refresh, so a second copy's refresh would end the first copy's session. The
// first launch claims the folder itself: an advisory lock on a file in it, which the kernel lets go however the
// process ends, and in that file the path of a local socket the copy listens on. A later launch, whatever its
// runtime folder, asks that copy to bring its window forward and ends before it restores a session or reads the
// keyring.
class SingleLaunch {
public:
    enum class Outcome {
        first,      // this process is the folder's copy and answers later launches
        handedOff,  // the running copy brought its window forward: this launch ends
        unanswered, // a running copy holds the folder but did not answer: this launch ends too
        unguarded,  // no lock in the data folder, or nowhere to listen: runs on alone, holding nothing
    };

    // `socketPlaces`, best first: the socket goes straight into a private folder whose path leaves room for it,
    // and into a private folder of its own made inside any other.
    SingleLaunch(QString dataFolder, QStringList socketPlaces, std::function<void()> bringForward);
    ~SingleLaunch();
    SingleLaunch(const SingleLaunch&) = delete;
    SingleLaunch& operator=(const SingleLaunch&) = delete;

    // Blocks for at most `answerWithin` while a running copy answers.
    Outcome claim(std::chrono::milliseconds answerWithin = std::chrono::seconds(10));
    // After `unanswered`, with the event loop running: keeps asking, and runs `answered` once if the running copy
    // comes forward after all (it was only slow, or stopped and continued).
    void waitForLateAnswer(std::function<void()> answered);
    const QString& dataFolder() const { return dataFolder_; }
    // Where this copy listens; empty unless it holds the folder.
    const QString& socketPath() const { return socketPath_; }

    // The file in the data folder whose lock is the claim.
    static QString lockPathFor(const QString& dataFolder);
    // One name per canonical data folder, for a socket in a folder that several data folders' copies share.
    static QString nameFor(const QString& dataFolder);
    // A folder only its owner, this user, can enter: nobody else can make or reach a socket in it.
    static bool isPrivateFolder(const QString& folder);
    // This process's places: its runtime folder, its temporary folder, /tmp.
    static QStringList defaultSocketPlaces();

private:
    bool ask(const QString& socket, std::chrono::milliseconds within);
    void askAgain();
    void watch(QLocalSocket* socket);
    void dropPending(QLocalSocket* socket);
    bool listen();
    bool listenAt(const QString& path);
    void answer(QLocalSocket* peer);

    QString dataFolder_;
    QStringList socketPlaces_;
    std::function<void()> bringForward_;
    int lockFd_ = -1;
    QString socketPath_;
    QString ownFolder_;              // the private folder this copy made for its socket, if it made one
    QPointer<QLocalServer> server_;  // a child of the application object: gone with it at the latest
    QPointer<QLocalSocket> pending_; // a request the running copy has not answered yet
    QByteArray pendingReply_;
    QPointer<QTimer> retryTimer_;
    std::function<void()> answered_;
};

// What the entry does with this launch.
enum class LaunchClaim {
    run,            // this process is the folder's copy, or runs unguarded
    broughtForward, // the running copy came forward: end with 0, showing nothing
    notAnswering,   // a copy holds the folder and did not answer: tell the member (endNotAnswering)
};

// For the entry: claims this process's data folder (the app's local data location) once.
LaunchClaim claimDataFolder();

// After `notAnswering`: shows the notice below and ends the event loop with 1 when the member closes it, or with 0
// (closing it) when the running copy answers after all and comes forward.
void endNotAnswering();

// A small window telling the member, in the app's language, that the client already runs and does not answer, and
// what to do; `closed` runs once when it closes (its button, Esc or the window's close).
QDialog* showNotAnsweringNotice(std::function<void()> closed);

// Un-minimises, raises and activates the window that holds the app's root; one not shown yet shows itself.
void bringAppWindowForward();

} // namespace vl
