#pragma once

#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QThread;

namespace vl {

class VideoRelayWorker;

// When a player may open a video whose file is still downloading. It reads the file in order, as a stream
// that cannot seek, so it must never need the end: an MP4 whose index ("moov") comes before its pictures
// may open once the index is here, an AVI once its headers are.
// An MP4 with its index last, and any other layout, waits for the whole file. `read` gives the bytes at an
// offset (fewer when they have not arrived). Answers the bytes needed, 0 while the head does not tell yet,
// or kWholeFile.
constexpr qint64 kWholeFile = -1;
qint64 videoEarlyStart(const std::function<QByteArray(qint64 at, qint64 size)>& read, qint64 received);

// Lets the player read a video while it downloads. The player cannot send the member's authorization, so
// a server on 127.0.0.1, on a thread of its own, fetches the file once with it and hands what has arrived
// to a GET of one address with a random path (ranges too); anything else is refused and the token never
// leaves the request to the service. Its own thread keeps it serving whatever the window's thread is doing.
// What arrived is kept in a temporary file, removed with the relay.
// Every user of the machine can reach the port, so the relay holds few connections, lets go of one that
// has not sent a whole valid request in time, and makes room for a newcomer by dropping the oldest such
// one: a flood of idle connections costs it neither descriptors nor the player's requests.
class VideoRelay : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 16;
    static constexpr int kRequestHeadMs = 3000;

    VideoRelay(const QNetworkRequest& upstream, qint64 maxBytes, const QString& bufferTemplate,
               QObject* parent = nullptr);
    ~VideoRelay() override;

    // Empty when the relay could not listen or keep its buffer.
    QUrl address() const { return address_; }
    QString bufferFile() const { return bufferFile_; }
    // Ends the player's reads and refuses new ones, without waiting: a player being released may be
    // waiting in a read for bytes that have not arrived.
    void endReads();

signals:
    // The file's whole size, -1 when the service gives none.
    void sizeKnown(qint64 total);
    void progress(qint64 received);
    // The file's head allows the player to open it before the rest arrives; at most once.
    void earlyStart();
    void tooLarge();
    // The download ended: whole (true), or refused or broken (false).
    void finished(bool ok);

private:
    QThread* thread_;
    VideoRelayWorker* worker_;
    QUrl address_;
    QString bufferFile_;
};

} // namespace vl
