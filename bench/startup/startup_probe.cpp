// Usage: vl_bench_startup [runs=7] [program]
// Needs DISPLAY (an X server such as Xvfb). For each run: time from starting the process until it
// reports its first frame (measured here, and as the program saw it), then VmRSS of the process.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

long residentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const QString program = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(VL_HOST_PROGRAM);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "[startup_probe] run failure: DISPLAY is not set\n");
        return 2;
    }
    std::vector<double> probeMs, hostMs, rssMiB;
    for (int run = 0; run < runs; ++run) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VL_REPORT_FIRST_FRAME", "1");
        process.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        process.setReadChannel(QProcess::StandardError);  // the program reports on stderr
        process.start(program, {});
        if (!process.waitForStarted(10000)) {
            std::fprintf(stderr, "[startup_probe] start failure: %s\n", qPrintable(process.errorString()));
            return 1;
        }
        QByteArray output;
        qint64 seenAt = -1;
        while (process.waitForReadyRead(30000)) {
            output += process.readAllStandardError();
            const int at = output.indexOf("first frame after ");
            if (at >= 0 && output.indexOf('\n', at) > at) {
                seenAt = clock.elapsed();
                const int end = output.indexOf(" ms", at);
                hostMs.push_back(output.mid(at + 18, end - at - 18).toDouble());
                break;
            }
        }
        if (seenAt < 0) {
            std::fprintf(stderr, "[startup_probe] run failure: no first frame\n%s\n", output.constData());
            process.kill();
            process.waitForFinished();
            return 1;
        }
        probeMs.push_back(static_cast<double>(seenAt));
        rssMiB.push_back(residentKiB(process.processId()) / 1024.0);
        process.kill();  // the process this probe started, by its id
        process.waitForFinished(10000);
        std::printf("run %d: first frame %lld ms (program says %.0f ms), VmRSS %.1f MiB\n", run + 1,
                    static_cast<long long>(seenAt), hostMs.back(), rssMiB.back());
    }
    std::printf("median over %d runs: first frame %.0f ms (program says %.0f ms), VmRSS %.1f MiB\n", runs,
                median(probeMs), median(hostMs), median(rssMiB));
    return 0;
}
