#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QUrl>

namespace vl::test {

// The reference Socket.IO server (tests/support/socketio/server.js) as a child process on 127.0.0.1.
class ReferenceServer {
public:
    ~ReferenceServer();
    // Starts node and waits for the port; false (with error() set) when it does not come up.
    bool start(const QJsonObject& options = {});
    // Ends only this child process.
    void kill();
    // Stops or continues the process, so it neither pings nor answers.
    void freeze();
    void thaw();
    quint16 port() const { return port_; }
    QUrl url() const;
    QString error() const { return error_; }
    // What the server wrote on stderr so far.
    QString log();
    static QString supportDir();

private:
    QProcess process_;
    quint16 port_ = 0;
    QString error_;
    QString log_;
};

} // namespace vl::test
