#pragma once
// The dev services as a child process, for tests that talk to the real thing: on ports the system picks,
// ended by its own process id. The test target defines VL_NODE and VL_DEVSERVER (node and the services'
// main script).

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <initializer_list>
#include <utility>

namespace vl::test {

inline const QString kDevDemoPassword = QStringLiteral("velmora-demo-1");

class DevServices {
public:
    // `settings`: the services' own settings beside the ports, e.g. {"VL_DEV_TEST_HOOKS", "1"}.
    bool start(std::initializer_list<std::pair<const char*, QString>> settings = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"VL_DEV_API_PORT", "VL_DEV_MESSENGER_PORT", "VL_DEV_WEB_PORT", "VL_DEV_TOOL_PORT"})
            env.insert(QString::fromLatin1(name), QStringLiteral("0"));
        env.insert(QStringLiteral("VL_DEV_DEMO_PASSWORD"), kDevDemoPassword);
        env.insert(QStringLiteral("VL_DEV_QUIET"), QStringLiteral("1"));
        for (const auto& [name, value] : settings)
            env.insert(QString::fromLatin1(name), value);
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
            ports_ = QJsonDocument::fromJson(seen.mid(at + marker.size(), end - at - marker.size())).object();
            return true;
        }
        return false;
    }
    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished(5000);
    }
    ~DevServices() { stop(); }

    // "api", "web", "messenger" or "tool".
    QString origin(const char* service) const {
        return QStringLiteral("http://127.0.0.1:%1").arg(ports_.value(QString::fromLatin1(service)).toInt());
    }
    QString api() const { return origin("api"); }

private:
    QProcess process_;
    QJsonObject ports_;
};

} // namespace vl::test
