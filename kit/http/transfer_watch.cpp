#include "kit/http/transfer_watch.h"

#include <QNetworkReply>

namespace vl::kit::http {

TransferWatch::TransferWatch(QNetworkReply* reply, Limits limits, bool hasUpload,
                             const std::optional<CancelToken>& cancel)
    : QObject(reply), reply_(reply), limits_(limits), hasUpload_(hasUpload) {
    for (QTimer* t : {&connectTimer_, &sendTimer_, &receiveTimer_}) {
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
    }
    connect(&connectTimer_, &QTimer::timeout, this, [this] { abortFor(ErrorKind::connectionTimeout); });
    connect(&sendTimer_, &QTimer::timeout, this, [this] { abortFor(ErrorKind::sendTimeout); });
    connect(&receiveTimer_, &QTimer::timeout, this, [this] { abortFor(ErrorKind::receiveTimeout); });

    // The connection counts as up once TLS is established or the request starts to leave.
    connect(reply, &QNetworkReply::encrypted, this, &TransferWatch::onConnected);
    connect(reply, &QNetworkReply::uploadProgress, this, &TransferWatch::onUploadProgress);
    // Emitted once the request head is out, which for an upload is before its body is.
    connect(reply, &QNetworkReply::requestSent, this, [this] {
        if (hasUpload_) {
            onConnected();
        } else {
            onUploadDone();
        }
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, &TransferWatch::onAnswerBytes);
    connect(reply, &QNetworkReply::readyRead, this, &TransferWatch::onAnswerBytes);
    connect(reply, &QNetworkReply::downloadProgress, this, &TransferWatch::onAnswerBytes);
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) { sslErrors_ = errors; });
    connect(reply, &QNetworkReply::finished, this, [this] {
        done_ = true;
        connectTimer_.stop();
        sendTimer_.stop();
        receiveTimer_.stop();
    });
    if (cancel) {
        cancel->whenCancelled(this, [this] { abortFor(ErrorKind::cancel); });
    }
    arm(connectTimer_, limits_.connect);
}

std::chrono::milliseconds TransferWatch::limitOf(ErrorKind kind) const {
    switch (kind) {
    case ErrorKind::connectionTimeout:
        return limits_.connect;
    case ErrorKind::sendTimeout:
        return limits_.send;
    case ErrorKind::receiveTimeout:
        return limits_.receive;
    default:
        return std::chrono::milliseconds{0};
    }
}

void TransferWatch::arm(QTimer& timer, std::chrono::milliseconds limit) {
    if (limit.count() > 0) {
        timer.start(limit);
    }
}

void TransferWatch::onConnected() {
    if (phase_ != Phase::connecting) {
        return;
    }
    connectTimer_.stop();
    if (hasUpload_) {
        phase_ = Phase::sending;
        arm(sendTimer_, limits_.send);
    } else {
        phase_ = Phase::receiving;
        arm(receiveTimer_, limits_.receive);
    }
}

void TransferWatch::onUploadProgress(qint64 sent, qint64 total) {
    if (sent <= 0) {
        return;
    }
    onConnected();
    if (phase_ == Phase::sending) {
        // The send time-out measures a stall, not the whole upload.
        arm(sendTimer_, limits_.send);
        if (total > 0 && sent >= total) {
            onUploadDone();
        }
    }
}

void TransferWatch::onUploadDone() {
    onConnected();
    if (phase_ == Phase::receiving) {
        return;
    }
    sendTimer_.stop();
    phase_ = Phase::receiving;
    arm(receiveTimer_, limits_.receive);
}

void TransferWatch::onAnswerBytes() {
    connectTimer_.stop();
    sendTimer_.stop();
    phase_ = Phase::receiving;
    // The receive time-out measures silence between answer bytes.
    arm(receiveTimer_, limits_.receive);
}

void TransferWatch::abortFor(ErrorKind kind) {
    if (abortReason_ || done_) {
        return;
    }
    abortReason_ = kind;
    connectTimer_.stop();
    sendTimer_.stop();
    receiveTimer_.stop();
    reply_->abort();
}

} // namespace vl::kit::http
