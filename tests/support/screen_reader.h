// A screen reader inside the test: it reads the client's whole accessibility tree over the accessibility bus,
// through the same bridge and D-Bus calls an assistive tool uses, again and again from its own thread while
// the test drives the client. The client answers on its UI thread, so the test keeps that thread's event
// loop turning (QTest::qWait, qWaitFor). Properties are read one by one (Get): the bridge of Qt 6.4 reads a
// GetAll as a Get and past its one argument. While the reader listens, the bridge hands each key press to
// the tools first, so typed text arrives a moment later. Walks take turns between two ways of reading: a level
// at a time with its questions asked together (the elements of these are kept), and the tree's shape alone,
// children counted and then asked for by index one after another, as a scripted tool does.
#pragma once

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <atomic>

namespace vl::test {

// One element as the reader met it.
struct ReadElement {
    QString path;
    QString name;
    quint32 role = 0;
    quint64 states = 0;
};

class ScreenReader {
public:
    // AT-SPI state bits.
    static constexpr int kFocused = 12;
    static constexpr int kShowing = 25;
    // AT-SPI role of a web document.
    static constexpr quint32 kDocumentWeb = 95;

    ~ScreenReader() { stop(); }

    // Starts the accessibility bus of the test's session, as a desktop does for a screen reader, and waits for
    // the client's bridge to be on.
    static bool listen() {
        if (!QAccessible::isActive()) {
            QDBusConnection bus = QDBusConnection::sessionBus();
            if (!bus.isConnected() || !bus.interface())
                return false;
            bus.interface()->startService(QStringLiteral("org.a11y.Bus"));
        }
        return QTest::qWaitFor([] { return QAccessible::isActive(); }, kHangMs);
    }

    // Reads the tree again every `pauseMs` until stopped.
    void start(int pauseMs = 400) {
        stop();
        stopping_ = false;
        thread_ = QThread::create([this, pauseMs] { run(pauseMs); });
        thread_->start();
    }
    void stop() {
        if (!thread_)
            return;
        stopping_ = true;
        // The client must keep answering while the last walk ends.
        while (!thread_->wait(10))
            QCoreApplication::processEvents();
        delete thread_;
        thread_ = nullptr;
    }

    // Whole walks done so far, and the elements of the last one.
    int walks() const { return walks_; }
    QList<ReadElement> lastWalk() const {
        QMutexLocker lock(&mutex_);
        return last_;
    }
    QString failure() const {
        QMutexLocker lock(&mutex_);
        return failure_;
    }

    // The elements of a walk begun after this call; none if no such walk ends within `ms`, a limit that only
    // stops a hang (a walk of a large tree on a starved machine takes many seconds).
    QList<ReadElement> freshWalk(int ms = kHangMs) {
        // The walk under way may have begun before this call, the one after it has not; only every other walk
        // keeps its elements.
        const int first = walks_ + 1;
        if (!QTest::qWaitFor([&] { return kept_ >= first; }, ms))
            return {};
        return lastWalk();
    }

    static bool has(const ReadElement& e, int state) { return (e.states >> state) & 1; }
    static QStringList focusedIn(const QList<ReadElement>& walk) {
        QStringList out;
        for (const ReadElement& e : walk)
            if (has(e, kFocused))
                out << QStringLiteral("'%1' role %2 (%3)").arg(e.name).arg(e.role).arg(e.path);
        return out;
    }

private:
    // How long to wait for the bridge or a walk: a limit that only stops a hang, below the tests' limit under ctest.
    static constexpr int kHangMs = 90000;
    // A level's questions are asked together, and a starved client answers the last of them long after they
    // were sent: an answer this late is a hang, not a slow machine.
    static constexpr int kCallMs = 60000;
    static constexpr int kMaxElements = 20000;

    QString connectionName() const { return QStringLiteral("vl-screen-reader-%1").arg(quintptr(this)); }

    QDBusMessage call(const QDBusConnection& bus, const QString& service, const QString& path, const char* iface,
                      const char* method, const QVariantList& args = {}) const {
        QDBusMessage message =
            QDBusMessage::createMethodCall(service, path, QString::fromLatin1(iface), QString::fromLatin1(method));
        message.setArguments(args);
        return bus.call(message, QDBus::Block, kCallMs);
    }

    // The bridge's name on the accessibility bus: the other connection of this process.
    QString findClient(const QDBusConnection& bus) const {
        const QStringList names = bus.interface()->registeredServiceNames().value();
        for (const QString& name : names) {
            if (!name.startsWith(u':') || name == bus.baseService())
                continue;
            if (bus.interface()->servicePid(name).value() == uint(QCoreApplication::applicationPid()))
                return name;
        }
        return {};
    }

    void run(int pauseMs) {
        const QDBusMessage address = call(QDBusConnection::sessionBus(), QStringLiteral("org.a11y.Bus"),
                                          QStringLiteral("/org/a11y/bus"), "org.a11y.Bus", "GetAddress");
        if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty()) {
            fail(QStringLiteral("no accessibility bus: ") + address.errorMessage());
            return;
        }
        const QString connection = connectionName();
        {
            QDBusConnection bus = QDBusConnection::connectToBus(address.arguments().first().toString(), connection);
            // As a screen reader, it listens to the client's events, so the bridge sends them.
            for (const char* event : {"object:", "window:", "focus:", "document:"}) {
                const QDBusMessage registered = call(
                    bus, QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
                    "org.a11y.atspi.Registry", "RegisterEvent", {QString::fromLatin1(event), QStringList(), QString()});
                if (registered.type() != QDBusMessage::ReplyMessage)
                    (void)call(bus, QStringLiteral("org.a11y.atspi.Registry"),
                               QStringLiteral("/org/a11y/atspi/registry"), "org.a11y.atspi.Registry", "RegisterEvent",
                               {QString::fromLatin1(event)});
            }
            QString client;
            while (!stopping_) {
                if (!bus.isConnected()) {
                    fail(QStringLiteral("not connected to the accessibility bus"));
                    break;
                }
                if (client.isEmpty())
                    client = findClient(bus);
                if (!client.isEmpty()) {
                    const QString root = QStringLiteral("/org/a11y/atspi/accessible/root");
                    const int index = walks_;
                    if (index % 2) {
                        int seen = 0;
                        readOneByOne(bus, client, root, seen, 0);
                    } else {
                        QList<ReadElement> walk;
                        read(bus, client, root, walk);
                        QMutexLocker lock(&mutex_);
                        last_ = walk;
                        kept_ = index;
                    }
                    ++walks_;
                }
                for (int waited = 0; waited < pauseMs && !stopping_; waited += 10)
                    QThread::msleep(10);
            }
        }
        QDBusConnection::disconnectFromBus(connection);
    }

    // As a scripted tool walks: how many children an element has, then each child by its index and all beneath
    // it before the next, one blocking call at a time. The client runs between the count and the last child,
    // so what it counted may be gone when asked for. Only the shape is read, to keep the walk short.
    void readOneByOne(const QDBusConnection& bus, const QString& client, const QString& path, int& seen, int depth) {
        if (stopping_ || depth > 80 || ++seen >= kMaxElements)
            return;
        const QDBusMessage count = call(bus, client, path, "org.freedesktop.DBus.Properties", "Get",
                                        {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("ChildCount")});
        if (count.type() != QDBusMessage::ReplyMessage || count.arguments().isEmpty())
            return;
        const int children = count.arguments().first().value<QDBusVariant>().variant().toInt();
        for (int i = 0; i < children && !stopping_; ++i) {
            const QDBusMessage child = call(bus, client, path, "org.a11y.atspi.Accessible", "GetChildAtIndex", {i});
            if (child.type() != QDBusMessage::ReplyMessage || child.arguments().isEmpty())
                continue;
            QString service;
            QDBusObjectPath childPath;
            const QDBusArgument reference = child.arguments().first().value<QDBusArgument>();
            reference.beginStructure();
            reference >> service >> childPath;
            reference.endStructure();
            if (service == client && childPath.path() != QLatin1String("/org/a11y/atspi/null"))
                readOneByOne(bus, client, childPath.path(), seen, depth + 1);
        }
    }

    // What a tool reads of each element: its role, name, states, relations and children, one level of the
    // tree at a time, each level's questions asked together as a busy tool does.
    void read(const QDBusConnection& bus, const QString& client, const QString& root, QList<ReadElement>& walk) {
        QStringList level{root};
        for (int depth = 0; depth < 80 && !level.isEmpty() && !stopping_ && walk.size() < kMaxElements; ++depth) {
            struct Asked {
                QDBusPendingCall role, name, state, relations, children, more[6];
            };
            const auto ask = [&](const QString& path, const char* iface, const char* method,
                                 const QVariantList& args = {}) {
                QDBusMessage message = QDBusMessage::createMethodCall(client, path, QString::fromLatin1(iface),
                                                                      QString::fromLatin1(method));
                message.setArguments(args);
                return bus.asyncCall(message, kCallMs);
            };
            QList<Asked> asked;
            for (const QString& path : level)
                asked.append({ask(path, "org.a11y.atspi.Accessible", "GetRole"),
                              ask(path, "org.freedesktop.DBus.Properties", "Get",
                                  {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")}),
                              ask(path, "org.a11y.atspi.Accessible", "GetState"),
                              ask(path, "org.a11y.atspi.Accessible", "GetRelationSet"),
                              ask(path, "org.a11y.atspi.Accessible", "GetChildren"),
                              {ask(path, "org.a11y.atspi.Accessible", "GetIndexInParent"),
                               ask(path, "org.a11y.atspi.Accessible", "GetAttributes"),
                               ask(path, "org.a11y.atspi.Accessible", "GetInterfaces"),
                               ask(path, "org.freedesktop.DBus.Properties", "Get",
                                   {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("ChildCount")}),
                               ask(path, "org.a11y.atspi.Component", "GetExtents", {quint32(0)}),
                               ask(path, "org.a11y.atspi.Action", "GetActions")}});
            QStringList next;
            for (qsizetype i = 0; i < level.size(); ++i) {
                Asked& a = asked[i];
                for (QDBusPendingCall* call : {&a.role, &a.name, &a.state, &a.relations, &a.children})
                    call->waitForFinished();
                for (QDBusPendingCall& call : a.more)
                    call.waitForFinished();
                ReadElement element;
                element.path = level[i];
                const QDBusMessage role = a.role.reply();
                if (role.type() == QDBusMessage::ReplyMessage && !role.arguments().isEmpty())
                    element.role = role.arguments().first().toUInt();
                const QDBusMessage name = a.name.reply();
                if (name.type() == QDBusMessage::ReplyMessage && !name.arguments().isEmpty())
                    element.name = name.arguments().first().value<QDBusVariant>().variant().toString();
                const QDBusMessage state = a.state.reply();
                if (state.type() == QDBusMessage::ReplyMessage && !state.arguments().isEmpty()) {
                    const QVariant value = state.arguments().first();
                    QList<quint32> words;
                    if (value.canConvert<QDBusArgument>())
                        value.value<QDBusArgument>() >> words;
                    else
                        words = value.value<QList<quint32>>();
                    if (words.size() == 2)
                        element.states = quint64(words[0]) | (quint64(words[1]) << 32);
                }
                walk.append(element);
                const QDBusMessage children = a.children.reply();
                if (children.type() != QDBusMessage::ReplyMessage || children.arguments().isEmpty())
                    continue;
                const QDBusArgument list = children.arguments().first().value<QDBusArgument>();
                const qsizetype before = next.size();
                list.beginArray();
                while (!list.atEnd()) {
                    QString service;
                    QDBusObjectPath child;
                    list.beginStructure();
                    list >> service >> child;
                    list.endStructure();
                    if (service == client && child.path() != QLatin1String("/org/a11y/atspi/null"))
                        next << child.path();
                }
                list.endArray();
                // And one by one, as a tool that counts the children first does.
                const int count = int(next.size() - before);
                QList<QDBusPendingCall> byIndex;
                for (int c = 0; c < count; ++c)
                    byIndex.append(ask(level[i], "org.a11y.atspi.Accessible", "GetChildAtIndex", {c}));
                for (QDBusPendingCall& call : byIndex)
                    call.waitForFinished();
            }
            level = next;
        }
    }

    void fail(const QString& why) {
        QMutexLocker lock(&mutex_);
        failure_ = why;
    }

    QThread* thread_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::atomic<int> walks_{0};
    // Which walk the kept elements are of.
    std::atomic<int> kept_{-1};
    mutable QMutex mutex_;
    QList<ReadElement> last_;
    QString failure_;
};

} // namespace vl::test
