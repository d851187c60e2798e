#pragma once
// The dev services as a child process for tests that talk to the real thing.

#include <QJsonDocument>
#include <QString>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

namespace vl::test {

inline const QString kDemoPassword = QStringLiteral("velmora-demo-1");

// The dev services as a child process on ports the system picks; ended by its own process id.
class DevServices {
public:
    bool start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"VL_DEV_API_PORT", "VL_DEV_MESSENGER_PORT", "VL_DEV_WEB_PORT", "VL_DEV_TOOL_PORT"})
            env.insert(QString::fromLatin1(name), QStringLiteral("0"));
        env.insert(QStringLiteral("VL_DEV_EXPOSE_CODES"), QStringLiteral("1"));
        env.insert(QStringLiteral("VL_DEV_DEMO_PASSWORD"), kDemoPassword);
        env.insert(QStringLiteral("VL_DEV_QUIET"), QStringLiteral("1"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(VL_NODE), {QStringLiteral(VL_DEVSERVER)});
        if (!process_.waitForStarted(10000))
            return false;
        const QByteArray marker = "[devserver] ready ";
        QByteArray seen;
        while (process_.state() == QProcess::Running && process_.waitForReadyRead(20000)) {
            seen += process_.readAll();
            const qsizetype at = seen.indexOf(marker);
            const qsizetype end = at < 0 ? -1 : seen.indexOf('\n', at);
            if (end < 0)
                continue;
            const QJsonObject ports =
                QJsonDocument::fromJson(seen.mid(at + marker.size(), end - at - marker.size())).object();
            api_ = QStringLiteral("http://127.0.0.1:%1").arg(ports.value(QStringLiteral("api")).toInt());
            return true;
        }
        return false;
    }
    ~DevServices() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    const QString& api() const { return api_; }

private:
    QProcess process_;
    QString api_;
};

} // namespace vl::test
