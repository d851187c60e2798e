#pragma once

#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

class QThread;

namespace vl {

class VideoRelayWorker;

// Lets the player read a video while it downloads. The player cannot send the member's authorization, so
// a server on 127.0.0.1, on a thread of its own, fetches the file once with it and hands what has arrived
// to a GET of one address with a random path; anything else is refused and the token never leaves the
// request to the service. Its own thread matters: the player opens an address on the UI thread and waits
// there for the first bytes. What arrived is kept in a temporary file, removed with the relay.
class VideoRelay : public QObject {
    Q_OBJECT
public:
    VideoRelay(const QNetworkRequest& upstream, qint64 maxBytes, const QString& bufferTemplate,
               QObject* parent = nullptr);
    ~VideoRelay() override;

    // Empty when the relay could not listen or keep its buffer.
    QUrl address() const { return address_; }
    QString bufferFile() const { return bufferFile_; }

signals:
    // The file's whole size, -1 when the service gives none.
    void sizeKnown(qint64 total);
    void progress(qint64 received);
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
