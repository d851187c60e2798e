#pragma once
// Lets the platform player stream a file that needs the member's authorization, which the player cannot
// send itself: a relay on the loopback interface serves the one address under an unguessable path, and
// forwards each of the player's requests (ranges included) with the authorization added. Bytes go
// through as they arrive, so playback starts long before the whole file is here, and nothing is written
// to disk.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>

class QNetworkAccessManager;
class QTcpServer;

namespace vl {

class MediaRelay : public QObject {
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // `headers` go with every forwarded request; a file larger than `maxBytes` is refused.
    MediaRelay(QUrl upstream, Headers headers, qint64 maxBytes, QObject* parent = nullptr);
    ~MediaRelay() override;

    // Listens on 127.0.0.1 at a port the system picks; false when it cannot.
    bool listen();
    // The address to give the player; empty before listen().
    QUrl address() const;
    qint64 maxBytes() const { return maxBytes_; }

signals:
    // The end of the last byte forwarded, of the whole file's size (-1 while unknown).
    void progress(qint64 received, qint64 total);
    // The file is larger than the cap (its size, or -1 when it only showed while streaming).
    void tooLarge(qint64 total);
    // The service refused the file (its status, or 0 when it could not be reached).
    void failed(int status);

private:
    class Exchange;
    void accept();

    QUrl upstream_;
    Headers headers_;
    qint64 maxBytes_;
    QByteArray secret_;
    QTcpServer* server_;
    QNetworkAccessManager* network_;
};

} // namespace vl
