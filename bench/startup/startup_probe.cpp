// Usage: vl_bench_startup [runs=7] [--client PROGRAM] [--bare PROGRAM] [--settle MS]
// Needs DISPLAY (an X server such as Xvfb). Starts the client and the bare Qt Widgets window in turn,
// alternating which goes first, so both see the same machine. Per start: the time until the program
// reports its first frame (measured here, and as the program saw it), then VmRSS and Pss right after
// that frame and again once the program has settled.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Launches two programs repeatedly and compares their time to first frame and their memory use.
// For each run main calls startOnce for both Series, which starts the program, watches its stderr
// for the first-frame line, reads /proc and kills it. The resulting Sample is added to the Series
// and printed at once, and the closing table is built from the medians. -1 stands for a memory
// figure that was not measured. A median of no values is 0.
double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// A "Name:   123 kB" line of a /proc file, in MiB; -1 when it cannot be read.
double procFieldMiB(qint64 pid, const char* file, const QByteArray& name) {
    QFile proc(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!proc.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : proc.readAll().split('\n')) {
        // The colon makes the match exact: "Pss" must not pick up a longer key such as "Pss_Anon".
        // For "VmRSS:   2048 kB" the first word after the key is 2048, giving 2.0 MiB.
        if (line.startsWith(name + ':')) {
            return line.mid(name.size() + 1).simplified().split(' ').value(0).toLong() / 1024.0;
        }
    }
    return -1;
}

struct Memory {
    double rss = -1;
    double pss = -1;
};

// VmRSS counts shared pages in full, while Pss divides each among the processes that map it.
Memory memoryOf(qint64 pid) { return {procFieldMiB(pid, "status", "VmRSS"), procFieldMiB(pid, "smaps_rollup", "Pss")}; }

struct Sample {
    double probeMs = 0;
    double programMs = 0;
    Memory atFrame;
    Memory settled;
};

std::optional<Sample> startOnce(const QString& program, int settleMs) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VL_REPORT_FIRST_FRAME", "1");
    process.setProcessEnvironment(env);
    // waitForReadyRead watches only the current read channel, so without this the loop below would
    // wait on stdout.
    process.setReadChannel(QProcess::StandardError); // the programs report on stderr
    QElapsedTimer clock;
    // Started before the process, so the probe's figure includes launching it and delivering the
    // report through the pipe.
    clock.start();
    process.start(program, {});
    if (!process.waitForStarted(10000)) {
        std::fprintf(stderr, "[startup_probe] start failure: %s: %s\n", qPrintable(program),
                     qPrintable(process.errorString()));
        return std::nullopt;
    }
    Sample sample;
    QByteArray output;
    bool seen = false;
    // The 30 s limit applies to each wait and starts afresh with new output. The loop also ends
    // when the program exits without a report.
    while (!seen && process.waitForReadyRead(30000)) {
        output += process.readAllStandardError();
        const int at = output.indexOf("first frame after ");
        // Output can arrive in pieces, so the line counts only once its newline is there; until
        // then `output` keeps growing.
        if (at >= 0 && output.indexOf('\n', at) > at) {
            // The clock is read before /proc, so that the memory readings do not add to the time.
            sample.probeMs = static_cast<double>(clock.elapsed());
            sample.atFrame = memoryOf(process.processId());
            const int end = output.indexOf(" ms", at);
            // The searched text is 18 characters long. In "first frame after 412 ms" at offset 0,
            // " ms" is found at 21, so the 3 characters from 18 on are the number.
            sample.programMs = output.mid(at + 18, end - at - 18).toDouble();
            seen = true;
        }
    }
    if (seen && settleMs > 0) {
        QThread::msleep(static_cast<unsigned long>(settleMs));
        // Has to happen before the kill below, since the /proc figures go away with the process.
        sample.settled = memoryOf(process.processId());
    }
    process.kill(); // the process this probe started, by its id
    process.waitForFinished(10000);
    if (!seen) {
        std::fprintf(stderr, "[startup_probe] run failure: %s showed no first frame\n%s\n", qPrintable(program),
                     output.constData());
        return std::nullopt;
    }
    return sample;
}

// One program's results over all runs. The six vectors grow together in add, so the same index
// means the same run in each.
struct Series {
    const char* name;
    QString program;
    std::vector<double> probeMs, programMs, rss, pss, settledRss, settledPss;

    void add(const Sample& s) {
        probeMs.push_back(s.probeMs);
        programMs.push_back(s.programMs);
        rss.push_back(s.atFrame.rss);
        pss.push_back(s.atFrame.pss);
        settledRss.push_back(s.settled.rss);
        settledPss.push_back(s.settled.pss);
    }
};

void printSample(const char* name, int run, const Sample& s) {
    std::printf("run %d %-6s first frame %4.0f ms (program says %4.0f ms)  VmRSS %6.1f MiB  Pss %6.1f MiB", run, name,
                s.probeMs, s.programMs, s.atFrame.rss, s.atFrame.pss);
    // `settled` keeps its default of -1 when --settle is 0, and this part of the line is then
    // dropped.
    if (s.settled.rss >= 0)
        std::printf("  settled: VmRSS %6.1f MiB  Pss %6.1f MiB", s.settled.rss, s.settled.pss);
    std::printf("\n");
    std::fflush(stdout);
}

// Gives 0 instead of dividing when the base is 0 or the -1 of an unreadable figure.
double ratio(double a, double b) { return b > 0 ? a / b : 0; }

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument("runs", "starts of each program (7 by default)");
    parser.addOption({"client", "the client program", "path", QStringLiteral(VL_HOST_PROGRAM)});
    parser.addOption({"bare", "the bare window program", "path", QStringLiteral(VL_BARE_WINDOW_PROGRAM)});
    parser.addOption({"settle", "also measure memory this long after the first frame (0: never)", "ms", "3000"});
    parser.addHelpOption();
    parser.process(app);
    // Text that is not a number converts to 0, which is raised to 1, so at least one run takes
    // place.
    const int runs = parser.positionalArguments().isEmpty() ? 7 : std::max(1, parser.positionalArguments()[0].toInt());
    const int settleMs = std::max(0, parser.value("settle").toInt());
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "[startup_probe] run failure: DISPLAY is not set\n");
        return 2;
    }

    Series client{"client", parser.value("client"), {}, {}, {}, {}, {}, {}};
    Series bare{"bare", parser.value("bare"), {}, {}, {}, {}, {}, {}};
    for (int run = 1; run <= runs; ++run) {
        // The order alternates so that neither program always starts on a machine the other just warmed.
        Series* order[] = {&client, &bare};
        // Run 1 starts the client first, run 2 the bare window, and so on.
        if (run % 2 == 0)
            std::swap(order[0], order[1]);
        for (Series* series : order) {
            const std::optional<Sample> sample = startOnce(series->program, settleMs);
            // One failed start ends the whole probe without a table, so the medians cover the same
            // number of runs for both programs.
            if (!sample)
                return 1;
            series->add(*sample);
            printSample(series->name, run, *sample);
        }
    }

    std::printf("\nmedians over %d runs each     client      bare   client/bare\n", runs);
    const auto row = [](const char* what, const std::vector<double>& c, const std::vector<double>& b,
                        const char* unit) {
        // The last column is the ratio of the two medians, not the median of per-run ratios.
        std::printf("%-28s %7.1f %s %7.1f %s   %5.2fx\n", what, median(c), unit, median(b), unit,
                    ratio(median(c), median(b)));
    };
    row("first frame (probe)", client.probeMs, bare.probeMs, "ms ");
    row("first frame (program)", client.programMs, bare.programMs, "ms ");
    row("VmRSS at first frame", client.rss, bare.rss, "MiB");
    row("Pss at first frame", client.pss, bare.pss, "MiB");
    // Without settling, these vectors hold only -1, so their rows are left out.
    if (settleMs > 0) {
        row("VmRSS settled", client.settledRss, bare.settledRss, "MiB");
        row("Pss settled", client.settledPss, bare.settledPss, "MiB");
    }
    return 0;
}
