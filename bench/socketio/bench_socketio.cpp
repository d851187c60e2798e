// Messages per second and ack round-trip latency of our client next to the reference JavaScript client,
// both against one local reference server, reported side by side.
#include "kit/socketio/client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <QCoro/QCoroSignal>
#include <boost/json.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace json = boost::json;
using namespace std::chrono_literals;
using vl::kit::sio::Client;
using vl::kit::sio::ClientOptions;

namespace {

// Runs two clients by turns against one Node server and prints their medians and ratios. main
// starts runAll, a coroutine that launches the server, reads its port, does an uncounted pass per
// client, then collects one Figures per client and round and reduces them with medianOf. runOurs
// works in this process on the Qt event loop, while runJavaScript blocks on a child process, so
// the two never load the server at once. Both leave serverCpuSeconds at 0 for runAll to fill in.
// With VL_SIO_BENCH_PORT set, main runs only runOurs against that port.
struct Figures {
    double receivePerSecond = 0;
    double sendPerSecond = 0;
    double ackMedianUs = 0;
    double ackP99Us = 0;
    double cpuSeconds = 0;       // the client process's user + system time for the whole run
    double serverCpuSeconds = 0; // the server's user + system time while this client ran
};

// `who` is RUSAGE_SELF or RUSAGE_CHILDREN. The totals only grow, so callers take one reading
// before and one after and subtract.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User + system time of another process, from /proc; 0 where that is not readable.
double processCpuSeconds(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // The split starts two bytes past the last ')', which makes field 3 index 0. So utime, field
    // 14, is index 11, stime is index 12, and at least 13 entries are needed.
    const QByteArray stat = file.readAll();
    // Fields after the command name (which may hold spaces): state is field 3, utime 14, stime 15.
    const auto fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    // The kernel gives these times in clock ticks: at 100 ticks per second, 250 + 50 ticks are 3.0
    // s.
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks;
}

// Takes a copy, so sorting leaves the caller's order alone. An even count averages the middle
// pair: 1, 2, 3, 10 gives 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each metric's median over the rounds.
Figures medianOf(const std::vector<Figures>& rounds) {
    // Each metric is picked on its own, so the resulting Figures can mix values from different
    // rounds and need not match any single one.
    auto pick = [&rounds](double Figures::*member) {
        std::vector<double> values;
        for (const auto& round : rounds)
            values.push_back(round.*member);
        return median(std::move(values));
    };
    return {pick(&Figures::receivePerSecond), pick(&Figures::sendPerSecond), pick(&Figures::ackMedianUs),
            pick(&Figures::ackP99Us),         pick(&Figures::cpuSeconds),    pick(&Figures::serverCpuSeconds)};
}

void printRound(int round, const char* who, const Figures& f) {
    std::printf(
        "round %d %-10s receive %8.0f/s  send %8.0f/s  ack median %7.1fus  p99 %7.1fus  cpu %.2fs  "
        "server cpu %.2fs\n",
        round + 1, who, f.receivePerSecond, f.sendPerSecond, f.ackMedianUs, f.ackP99Us, f.cpuSeconds,
        f.serverCpuSeconds);
}

QString cpuModel() {
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown CPU");
    // Takes the first matching line, as the file repeats it for each logical processor. Where no
    // line has that key, the fallback below is returned.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("model name"))
            return QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
    }
    return QStringLiteral("unknown CPU");
}

// `sorted` must be in ascending order and not empty. The result is an actual sample, with no
// averaging: of 5,000 samples p = 99 picks index 4950 and p = 50 index 2500. The min keeps p = 100
// on the last one.
double percentile(std::vector<double> sorted, double p) {
    const auto index = std::min(sorted.size() - 1, static_cast<std::size_t>(p / 100.0 * sorted.size()));
    return sorted[index];
}

// Outside the coroutine: GCC 12 rejects some brace-initialised literals inside coroutine bodies.
ClientOptions benchOptions(quint16 port) {
    ClientOptions options;
    options.url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    options.auth = json::object{{"token", "good"}};
    options.extraHeaders = {{"x-app-version", "bench"}};
    return options;
}

json::value sample(int i, const char* text) { return json::object{{"i", i}, {"text", text}}; }

// Plain functions, so the coroutine below co_awaits only named tasks: GCC 12 mishandles literals and
// temporaries inside co_await expressions.
QCoro::Task<std::vector<json::value>> ack(Client& client, const char* event, json::value arg,
                                          std::chrono::milliseconds timeout = 10s) {
    return client.emitWithAck(QString::fromLatin1(event), std::vector<json::value>{std::move(arg)}, timeout);
}

QCoro::Task<Figures> runOurs(quint16 port, int messages, int roundTrips) {
    // Read before the client exists, so the CPU figure also covers connecting and the warm-up
    // acks, which the rates and latencies leave out.
    const double cpuStart = cpuSeconds(RUSAGE_SELF);
    Client client(benchOptions(port));
    client.open();
    // The wait yields an empty result after 10 s without the signal, which the check below turns
    // into an exception.
    auto connected = qCoro(&client, &Client::connected, 10s);
    if (!co_await std::move(connected))
        throw std::runtime_error("our client did not connect");

    // 200 untimed round trips, so that the first timed phase does not pay for one-off costs on a
    // fresh connection.
    for (int i = 0; i < 200; ++i) {
        auto warm = ack(client, "ack", i);
        co_await std::move(warm);
    }

    int received = 0;
    QObject::connect(&client, &Client::eventReceived, [&received](const vl::kit::sio::Event&) { ++received; });
    QElapsedTimer timer;
    timer.start();
    // The ack of "burst" stops the clock, and the check below requires that all events have been
    // counted by then. 50,000 events in 0.5 s would give 100,000/s.
    auto burst = ack(client, "burst", messages, 60s);
    co_await std::move(burst);
    const double receiveSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (received != messages)
        throw std::runtime_error("our client lost events");

    timer.restart();
    const QString noack = QString::fromLatin1("noack");
    // These messages ask for no ack, so nothing in the loop shows when they have arrived. The
    // acked message after it closes the timing, and its round trip is part of the send time.
    for (int i = 0; i < messages; ++i)
        client.emitEvent(noack, {sample(i, "hello")});
    auto done = ack(client, "ack", sample(-1, "done"), 60s);
    co_await std::move(done);
    const double sendSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    std::vector<double> latencies;
    latencies.reserve(static_cast<std::size_t>(roundTrips));
    // Each ping waits for the one before, so a sample is the latency of a single message in
    // flight, not of a queue. Nanoseconds / 1e3 gives microseconds.
    for (int i = 0; i < roundTrips; ++i) {
        timer.restart();
        auto roundTrip = ack(client, "ack", sample(i, "ping"));
        co_await std::move(roundTrip);
        latencies.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e3);
    }
    std::sort(latencies.begin(), latencies.end());
    client.close();
    // percentile relies on the sort above. Only five of the six fields are given; serverCpuSeconds
    // keeps its default 0 until runAll sets it.
    co_return Figures{messages / receiveSeconds, messages / sendSeconds, percentile(latencies, 50),
                      percentile(latencies, 99), cpuSeconds(RUSAGE_SELF) - cpuStart};
}

Figures runJavaScript(quint16 port, int messages, int roundTrips) {
    // The server is a child too, but it is still running and not yet waited for, so its time stays
    // out of this difference. Node's own start-up is included.
    const double cpuStart = cpuSeconds(RUSAGE_CHILDREN); // counts children once they were waited for
    QProcess node;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(VL_SIO_SUPPORT_DIR "/node_modules"));
    node.setProcessEnvironment(env);
    node.start(QStringLiteral("node"), {QStringLiteral(VL_SIO_BENCH_DIR "/js_client.js"), QString::number(port),
                                        QString::number(messages), QString::number(roundTrips)});
    // Blocks this thread, event loop included, for up to five minutes. Only after the child has
    // been waited for does its CPU time show up in RUSAGE_CHILDREN.
    if (!node.waitForFinished(300000) || node.exitCode() != 0)
        throw std::runtime_error("JavaScript client failed: " + node.readAllStandardError().toStdString());
    // A key that is absent, or output that is not JSON, reads as 0 rather than raising an error.
    const QJsonObject out = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
    return {out.value("receivePerSecond").toDouble(), out.value("sendPerSecond").toDouble(),
            out.value("ackMedianUs").toDouble(), out.value("ackP99Us").toDouble(),
            cpuSeconds(RUSAGE_CHILDREN) - cpuStart};
}

QCoro::Task<int> runAll(int messages, int roundTrips, int rounds) {
    QProcess server;
    server.setWorkingDirectory(QStringLiteral(VL_SIO_SUPPORT_DIR));
    server.start(QStringLiteral("node"),
                 {QStringLiteral("server.js"), QStringLiteral(R"({"maxHttpBufferSize":100000000})")});
    // Waiting for the first output also waits until the server has announced its port, which is
    // read from that output below.
    if (!server.waitForStarted(10000) || !server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "reference server did not start (npm ci in tests/support/socketio?)\n");
        co_return 1;
    }
    const auto port = static_cast<quint16>(server.readAllStandardOutput().trimmed().toUInt());

    const qint64 serverPid = server.processId();
    std::vector<Figures> oursRounds, theirRounds;
    // A failure in runOurs is rethrown by co_await and one in runJavaScript arrives directly, so
    // both end in the same handler, which stops the server before returning.
    try {
        // One unmeasured run of each first: the server's JIT warms up before anything is counted.
        runJavaScript(port, messages, roundTrips);
        auto warmTask = runOurs(port, messages, roundTrips);
        co_await std::move(warmTask);
        // Then the clients take turns going first, so neither always meets the server in the same state.
        for (int round = 0; round < rounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                // Round 0 gives 0 then 1, so JavaScript goes first; round 1 gives 1 then 0, so
                // ours does.
                const bool oursNow = (round + turn) % 2 == 1;
                const double serverStart = processCpuSeconds(serverPid);
                Figures figures;
                if (oursNow) {
                    auto oursTask = runOurs(port, messages, roundTrips);
                    figures = co_await std::move(oursTask);
                } else {
                    figures = runJavaScript(port, messages, roundTrips);
                }
                // The server lives through all rounds and its counter keeps growing, so only the
                // difference around this run belongs to this client.
                figures.serverCpuSeconds = processCpuSeconds(serverPid) - serverStart;
                printRound(round, oursNow ? "ours" : "javascript", figures);
                (oursNow ? oursRounds : theirRounds).push_back(figures);
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark failed: %s\n", error.what());
        server.kill();
        server.waitForFinished();
        co_return 1;
    }
    server.kill();
    server.waitForFinished();

    const Figures ours = medianOf(oursRounds);
    const Figures theirs = medianOf(theirRounds);
    std::printf("\n%s, %u hardware threads\n", qPrintable(cpuModel()), std::thread::hardware_concurrency());
    std::printf("%d messages each way, %d ack round trips, median of %d rounds\n", messages, roundTrips, rounds);
    std::printf("%-28s %14s %14s %8s\n", "metric", "ours", "javascript", "ratio");
    // Rates divide ours by theirs: 200,000/s against 100,000/s prints 2.00x.
    std::printf("%-28s %14.0f %14.0f %7.2fx\n", "receive (messages/s)", ours.receivePerSecond, theirs.receivePerSecond,
                ours.receivePerSecond / theirs.receivePerSecond);
    std::printf("%-28s %14.0f %14.0f %7.2fx\n", "send (messages/s)", ours.sendPerSecond, theirs.sendPerSecond,
                ours.sendPerSecond / theirs.sendPerSecond);
    // Latency ratios are javascript / ours, so above 1 means ours is faster, as for the rates.
    std::printf("%-28s %14.1f %14.1f %7.2fx\n", "ack round trip median (us)", ours.ackMedianUs, theirs.ackMedianUs,
                theirs.ackMedianUs / ours.ackMedianUs);
    std::printf("%-28s %14.1f %14.1f %7.2fx\n", "ack round trip p99 (us)", ours.ackP99Us, theirs.ackP99Us,
                theirs.ackP99Us / ours.ackP99Us);
    // Inverted like the latencies: above 1 means our client used less CPU.
    std::printf("%-28s %14.2f %14.2f %7.2fx\n", "client CPU for the run (s)", ours.cpuSeconds, theirs.cpuSeconds,
                theirs.cpuSeconds / ours.cpuSeconds);
    std::printf("%-28s %14.2f %14.2f\n", "server CPU for the run (s)", ours.serverCpuSeconds, theirs.serverCpuSeconds);
    co_return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int messages = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int roundTrips = argc > 2 ? std::atoi(argv[2]) : 5000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    // Stays 1 until the finished task's callback stores its code, which main returns once the
    // event loop has quit.
    int result = 1;
    if (qEnvironmentVariableIsSet("VL_SIO_BENCH_PORT")) {
        // Probe mode: our client alone against a server started by hand.
        const auto port = static_cast<quint16>(qEnvironmentVariableIntValue("VL_SIO_BENCH_PORT"));
        // Captures nothing and takes its values as parameters, which are copied into the
        // coroutine's frame and so stay valid across the co_await.
        auto probe = [](quint16 port, int messages, int roundTrips) -> QCoro::Task<int> {
            auto oursTask = runOurs(port, messages, roundTrips);
            const Figures f = co_await std::move(oursTask);
            std::printf("receive %.0f/s send %.0f/s ack median %.1fus p99 %.1fus cpu %.2fs\n", f.receivePerSecond,
                        f.sendPerSecond, f.ackMedianUs, f.ackP99Us, f.cpuSeconds);
            co_return 0;
        };
        auto task = probe(port, messages, roundTrips).then([&result](int code) {
            result = code;
            QCoreApplication::quit();
        });
        app.exec();
        return result;
    }
    auto task = runAll(messages, roundTrips, rounds).then([&result](int code) {
        result = code;
        QCoreApplication::quit();
    });
    // The coroutine resumes from Qt events, so its waits for the client make progress only while
    // this loop runs.
    app.exec();
    return result;
}
