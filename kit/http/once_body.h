#pragma once

#include <QByteArray>
#include <QIODevice>

namespace vl::kit::http {

// A request body that can be read only once. Qt's HTTP layer sends a request again on a fresh connection
// when the first one closes before any answer, whatever its method: by then the server may have carried it
// out. It rewinds the body first, so a body that refuses to rewind makes it give up instead
// (QNetworkReply::ContentReSendError), and the request reaches the server once. Once an answer's head has
// come, rewinding is allowed: Qt rewinds for a 307 or 308 that the client follows itself.
class OnceBody final : public QIODevice {
    Q_OBJECT
public:
    // The bytes themselves.
    explicit OnceBody(QByteArray bytes, QObject* parent = nullptr);
    // What `source` (an open, random-access device) holds from its current position; takes it over.
    explicit OnceBody(QIODevice* source, QObject* parent = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override;
    // Refused until an answer came, wherever the body stands (an empty one never moves).
    bool reset() override { return answered_ && seek(0); }
    bool seek(qint64 pos) override;

public Q_SLOTS:
    // The answer's head came (QNetworkReply::metaDataChanged): nothing is sent again after it.
    void markAnswered() { answered_ = true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes_;
    QIODevice* source_ = nullptr;
    qint64 start_ = 0;
    bool answered_ = false;
};

} // namespace vl::kit::http
