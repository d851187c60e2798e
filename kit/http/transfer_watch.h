#pragma once

#include "kit/http/cancel_token.h"
#include "kit/http/http_error.h"

#include <QList>
#include <QObject>
#include <QSslError>
#include <QTimer>

#include <chrono>
#include <optional>

class QNetworkReply;

namespace vl::kit::http {

// Watches one reply through its phases (connecting, sending, receiving) with a timer for each,
// and aborts it when a phase stalls or when the caller cancels. QNetworkAccessManager reports
// both as a plain abort, so the reason is kept here. Lives as a child of the reply.
class TransferWatch : public QObject {
    Q_OBJECT
public:
    struct Limits {
        std::chrono::milliseconds connect{0};
        std::chrono::milliseconds send{0};
        std::chrono::milliseconds receive{0};
    };

    TransferWatch(QNetworkReply* reply, Limits limits, bool hasUpload, const std::optional<CancelToken>& cancel);

    // Why we aborted the reply, if we did.
    std::optional<ErrorKind> abortReason() const { return abortReason_; }
    const QList<QSslError>& sslErrors() const { return sslErrors_; }
    std::chrono::milliseconds limitOf(ErrorKind kind) const;

private:
    enum class Phase { connecting, sending, receiving };

    void onConnected();
    void onUploadProgress(qint64 sent, qint64 total);
    void onUploadDone();
    void onAnswerBytes();
    void abortFor(ErrorKind kind);
    static void arm(QTimer& timer, std::chrono::milliseconds limit);

    QNetworkReply* reply_;
    Limits limits_;
    bool hasUpload_;
    bool done_ = false;
    Phase phase_ = Phase::connecting;
    QTimer connectTimer_;
    QTimer sendTimer_;
    QTimer receiveTimer_;
    std::optional<ErrorKind> abortReason_;
    QList<QSslError> sslErrors_;
};

} // namespace vl::kit::http
