// Small hostile pictures through the decoder: PNG text chunks that inflate, a JPEG of repeated scans, a
// compressed SVG that inflates to a GiB, and the same wrapped in an ICO, an SVG data: picture or a second gzip.
// Each case runs in a process of its own (this program started again with the case's name, and "worker" to
// decode it through the picture worker as the app does) and prints the decode's time, the peak of the process
// (VmHWM) and what it kept.
#include "app/images/image_decoder.h"
#include "app/images/picture_worker.h"
#include "bench/support/proc_status.h"
#include "tests/support/await.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/wrapped_pictures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>

#include <cstdio>
#include <functional>
#include <string>

namespace {

using vl::bench::statusMiB;

// A 1 x 1 PNG with `chunks` compressed text chunks of 7.9 MB each, as a reader inflates them.
QByteArray pngOfText(int chunks) {
    return vl::test::pngWithChunks(vl::test::pngBytes(1, 1, Qt::red),
                                   vl::test::pngTextChunk("zTXt", 7'900'000).repeated(chunks));
}

struct Case {
    const char* name;
    std::function<QByteArray()> bytes;
    bool inProcess = true; // false: run only through the worker (in this process it takes minutes and GiBs)
};

const Case kCases[] = {
    {"png-text-10x7.9MB", [] { return pngOfText(10); }},
    {"png-text-50x7.9MB", [] { return pngOfText(50); }},
    {"png-chunk-claiming-2GiB", [] { return vl::test::pngClaiming2GiB() + "Comment"; }},
    {"jpeg-1024x1024-1000-scans", [] { return vl::test::jpegOfScans(vl::test::gradientImage(1024, 1024), 1000); }},
    {"jpeg-8192x4096-64-scans",
     [] { return vl::test::jpegOfScans(vl::test::gradientImage(8192, 4096), vl::kMaxJpegScans); }},
    {"jpeg-8192x4096-1000-scans", [] { return vl::test::jpegOfScans(vl::test::gradientImage(8192, 4096), 1000); }},
    {"svgz-1GiB", [] { return vl::test::svgzOfSize(qint64(1) << 30); }},
    {"ico-png-claiming-2GiB", [] { return vl::test::icoOfPng(vl::test::pngClaiming2GiB()); }, false},
    {"ico-png-text-50x7.9MB", [] { return vl::test::icoOfPng(pngOfText(50)); }, false},
    {"svg-data-png-claiming-2GiB",
     [] { return vl::test::svgWithDataPicture("image/png", vl::test::pngClaiming2GiB()); }, false},
    {"jpeg-app3-1024x1024-1000-scans",
     [] {
         return vl::test::jpegOfScans(vl::test::gradientImage(1024, 1024), 1000)
             .insert(2, QByteArray::fromHex("FFE30000"));
     },
     false},
    {"svgz-in-svgz-1GiB", [] { return vl::test::gzipped(vl::test::svgzOfSize(qint64(1) << 30)); }, false},
    {"svg-data-svgz-1GiB",
     [] { return vl::test::svgWithDataPicture("image/svg+xml", vl::test::svgzOfSize(qint64(1) << 30)); }, false},
};

int runCase(const Case& c, bool inWorker) {
    const QByteArray bytes = c.bytes();
    vl::kit::LifeGuard guard;
    if (inWorker) { // started and ready, as the loader has them while it fetches
        vl::test::await(vl::decodeImage(QByteArray("none"), {1, 1}, Qt::KeepAspectRatio, guard.token()));
    }
    const double before = statusMiB("VmHWM:");
    QElapsedTimer timer;
    timer.start();
    const vl::DecodedImage decoded =
        inWorker ? vl::test::await(vl::decodeImage(bytes, {400, 400}, Qt::KeepAspectRatio, guard.token()), 600000)
                 : vl::decodeImageNow(bytes, {400, 400}, Qt::KeepAspectRatio);
    const qint64 ms = timer.elapsed();
    qint64 text = 0;
    for (const QString& key : decoded.image.textKeys())
        text += (key.size() + decoded.image.text(key).size()) * 2;
    std::printf("%-8s %-30s %8.1f KB  %8lld ms  VmHWM %7.1f MiB (%7.1f before)  VmRSS %7.1f MiB  %s, text %.1f MiB\n",
                inWorker ? "worker" : "process", c.name, bytes.size() / 1024.0, static_cast<long long>(ms),
                statusMiB("VmHWM:"), before, statusMiB("VmRSS:"), decoded.image.isNull() ? "refused" : "decoded",
                text / (1024.0 * 1024.0));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() > 1) {
        for (const Case& c : kCases) {
            if (arguments[1] == QLatin1String(c.name))
                return runCase(c, arguments.size() > 2 && arguments[2] == QLatin1String("worker"));
        }
        std::fprintf(stderr, "no case %s\n", qPrintable(arguments[1]));
        return 2;
    }
    for (const Case& c : kCases) {
        for (const bool inWorker : {false, true}) {
            if (!inWorker && !c.inProcess)
                continue;
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            QStringList caseArguments{QLatin1String(c.name)};
            if (inWorker)
                caseArguments << QStringLiteral("worker");
            child.start(QCoreApplication::applicationFilePath(), caseArguments);
            child.waitForFinished(-1);
        }
    }
    return 0;
}
