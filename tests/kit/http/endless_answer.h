#pragma once

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <memory>
#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vl::kit::http::testing {

// Answers every request with a chunked body that never ends, sent from a thread of its own as fast as the
// client takes it: the server itself holds no more than a megabyte, so what the process holds is the client's.
class EndlessAnswerServer {
public:
    EndlessAnswerServer() {
        server_ = new QTcpServer;
        QObject::connect(server_, &QTcpServer::newConnection, server_, [server = server_] {
            while (QTcpSocket* socket = server->nextPendingConnection()) {
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, request] {
                    *request += socket->readAll();
                    // The head, and a body as long as the head states (a POST's "{}").
                    const qsizetype headEnd = request->indexOf("\r\n\r\n");
                    if (headEnd < 0 || request->isNull())
                        return;
                    const bool hasBody = request->contains("Content-Length: 2\r\n");
                    if (hasBody && request->size() < headEnd + 4 + 2)
                        return;
                    *request = QByteArray(); // answered: what follows on the connection is ignored
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                        "Transfer-Encoding: chunked\r\n\r\n");
                    const auto feed = [socket] {
                        static const QByteArray piece =
                            QByteArray::number(64 * 1024, 16) + "\r\n" + QByteArray(64 * 1024, 'x') + "\r\n";
                        while (socket->state() == QAbstractSocket::ConnectedState &&
                               socket->bytesToWrite() < 1024 * 1024)
                            socket->write(piece);
                    };
                    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, feed);
                    feed();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    ~EndlessAnswerServer() {
        if (!thread_.isRunning()) {
            delete server_;
            return;
        }
        // Its sockets go in their own thread.
        QObject::connect(&thread_, &QThread::finished, server_, &QObject::deleteLater);
        thread_.quit();
        thread_.wait();
    }

    bool start() {
        if (!server_->listen(QHostAddress::LocalHost, 0))
            return false;
        server_->moveToThread(&thread_);
        thread_.start();
        return true;
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    quint16 port() const { return server_->serverPort(); }

private:
    QThread thread_;
    QTcpServer* server_;
};

// The growth of the process's peak resident memory from when it is made: the kernel's high-water mark is reset
// first, so what earlier tests held does not count.
class PeakMemory {
public:
    PeakMemory() {
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer keeps freed memory in quarantine: resident memory says nothing about what is held.
        return;
#else
#if defined(__GLIBC__)
        // Memory that earlier tests freed but the allocator kept would be used again unseen.
        malloc_trim(0);
#endif
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly) && reset.write("5") == 1) {
            reset.close();
            start_ = field("VmRSS:");
        }
#endif
    }

    // Empty where the peak cannot be measured.
    std::optional<qint64> growth() const {
        if (!start_)
            return std::nullopt;
        const std::optional<qint64> peak = field("VmHWM:");
        if (!peak)
            return std::nullopt;
        return *peak - *start_;
    }

private:
    static std::optional<qint64> field(const QByteArray& name) {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return std::nullopt;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(name))
                return line.mid(name.size()).trimmed().split(' ').first().toLongLong() * 1024;
        }
        return std::nullopt;
    }

    std::optional<qint64> start_;
};

} // namespace vl::kit::http::testing
