// Pictures decoded in this process and through the picture worker, side by side: a 4000 x 3000 JPEG fitted to
// a 480 px box, and a burst of 50 chat thumbnails (1600 x 1200 JPEGs covering 240 x 240) through the two lanes.
// Prints the median of several runs of each, the first picture with and without warm workers, and the resident
// memory of this process at rest without and with warm workers, with the workers' own.
#include "app/images/image_decoder.h"
#include "app/images/picture_worker.h"
#include "app/images/picture_worker_watch.h"
#include "bench/support/proc_status.h"
#include "kit/async/detached.h"
#include "tests/support/await.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using vl::bench::statusMiB;

// Something like a photo: gradients and noise, so the encoder has real work.
QByteArray photoJpeg(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QRadialGradient gradient(width * 0.4, height * 0.5, width * 0.7);
    gradient.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 120, 240));
    gradient.setColorAt(1, QColor::fromHsv(seed * 53 % 360, 200, 60));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QRandomGenerator random{quint32(seed)};
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = int(random.bounded(24)) - 12;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + noise, 0, 255), std::clamp(qGreen(p) + noise, 0, 255),
                           std::clamp(qBlue(p) + noise, 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double timedMs(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The CPU time of every worker running now, all their threads together.
double workersCpuMs() {
    double total = 0;
    for (const qint64 pid : vl::pictureWorkerProcesses()) {
        if (const std::optional<vl::PictureWorkerLook> look = vl::lookAtPictureWorker(pid))
            total += double(look->cpuNs) / 1e6;
    }
    return total;
}

// Page faults (minor) of every worker running now, and of this thread.
double workersFaults() {
    double total = 0;
    for (const qint64 pid : vl::pictureWorkerProcesses()) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 7)
            total += fields[7].toDouble(); // minflt, the 10th field
    }
    return total;
}

double threadFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_minflt);
}

// The bytes into a sealed memory file, as the lane hands them to its worker.
void intoMemoryFile(const QByteArray& bytes) {
    const int fd = memfd_create("probe", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    for (qint64 at = 0; at < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (put <= 0)
            break;
        at += put;
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    ::close(fd);
}

void atRest(const char* name) {
    malloc_trim(0);
    std::printf("%-34s client VmRSS %6.1f MiB", name, statusMiB("VmRSS:"));
    const std::vector<qint64> workers = vl::pictureWorkerProcesses();
    double total = 0;
    for (const qint64 pid : workers) {
        const double rss = statusMiB("VmRSS:", pid);
        total += rss;
        std::printf("  worker %6.1f MiB (peak %6.1f)", rss, statusMiB("VmHWM:", pid));
    }
    std::printf("  workers %6.1f MiB\n", total);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::printf("making pictures...\n");
    std::fflush(stdout);
    const QByteArray large = photoJpeg(4000, 3000, 1);
    std::vector<QByteArray> thumbnails;
    for (int i = 0; i < 50; ++i)
        thumbnails.push_back(photoJpeg(1600, 1200, i + 2));
    std::printf("large JPEG %lld KB, thumbnails %lld KB each\n", static_cast<long long>(large.size() / 1024),
                static_cast<long long>(thumbnails.front().size() / 1024));
    atRest("at rest, no workers");

    vl::kit::LifeGuard guard;
    const auto throughWorker = [&](const QByteArray& bytes, QSize box, Qt::AspectRatioMode mode) {
        return vl::test::await(vl::decodeImage(bytes, box, mode, guard.token()));
    };
    // The first picture: with no worker started, then (after ending them) with the loader having warmed them
    // while its bytes came (a fetch of 100 ms).
    const double coldFirst = timedMs([&] { throughWorker(large, {480, 480}, Qt::KeepAspectRatio); });
    vl::endPictureWorkers();
    vl::warmPictureWorkers();
    QThread::msleep(100);
    const double warmFirst = timedMs([&] { throughWorker(large, {480, 480}, Qt::KeepAspectRatio); });

    // In this process: one lane thread for the single picture, two for the burst, as the decoder's lanes.
    QThreadPool lanes;
    lanes.setMaxThreadCount(2);
    const auto inProcessBurst = [&] {
        std::vector<QFuture<vl::DecodedImage>> done;
        for (const QByteArray& bytes : thumbnails)
            done.push_back(QtConcurrent::run(&lanes, [&bytes] {
                return vl::decodeImageNow(bytes, {240, 240}, Qt::KeepAspectRatioByExpanding);
            }));
        for (auto& future : done)
            future.waitForFinished();
    };
    const auto workerBurst = [&] {
        int ended = 0;
        std::vector<QCoro::Task<vl::DecodedImage>> tasks;
        QEventLoop loop;
        for (const QByteArray& bytes : thumbnails) {
            auto run = [](QByteArray picture, vl::kit::LifeToken token, int& count,
                          QEventLoop& until) -> QCoro::Task<> {
                auto decoding = vl::decodeImage(std::move(picture), {240, 240}, Qt::KeepAspectRatioByExpanding, token);
                co_await std::move(decoding);
                if (++count == 50)
                    until.quit();
            };
            vl::kit::startDetached("bench", run(bytes, guard.token(), ended, loop));
        }
        if (ended < 50)
            loop.exec();
    };
    atRest("at rest, warm workers");
    std::vector<double> singleIn, singleWorker, singleDirect, burstIn, burstWorker;
    for (int i = 0; i < runs; ++i) {
        singleIn.push_back(timedMs([&] { vl::decodeImageNow(large, {480, 480}, Qt::KeepAspectRatio); }));
        singleWorker.push_back(timedMs([&] { throughWorker(large, {480, 480}, Qt::KeepAspectRatio); }));
        singleDirect.push_back(timedMs([&] { vl::decodeInWorker(large, {480, 480}, Qt::KeepAspectRatio); }));
        burstIn.push_back(timedMs(inProcessBurst));
        burstWorker.push_back(timedMs(workerBurst));
    }
    // Each run's pair, side by side: the machine's load changes between runs more than within one.
    const auto ratios = [](const std::vector<double>& worker, const std::vector<double>& in) {
        std::vector<double> each;
        for (std::size_t i = 0; i < worker.size(); ++i)
            each.push_back(worker[i] / in[i]);
        std::sort(each.begin(), each.end());
        std::printf("  ratio of each run: %.2fx to %.2fx, median %.2fx\n", each.front(), each.back(),
                    each[each.size() / 2]);
    };
    std::printf("4000x3000 JPEG to 480 px: in process %7.1f ms, worker %7.1f ms (%.2fx)\n", median(singleIn),
                median(singleWorker), median(singleWorker) / median(singleIn));
    ratios(singleWorker, singleIn);
    std::printf("  decodeInWorker alone, no lane: %7.1f ms\n", median(singleDirect));
    std::printf("  fastest run: in process %7.1f ms, worker %7.1f ms, decodeInWorker alone %7.1f ms\n",
                *std::min_element(singleIn.begin(), singleIn.end()),
                *std::min_element(singleWorker.begin(), singleWorker.end()),
                *std::min_element(singleDirect.begin(), singleDirect.end()));
    {
        // Where the single picture's time goes through a worker, run by run beside the same decode in this
        // process: this thread's CPU time (filling and reading the memory files, the messages), the worker's
        // (all its threads), what filling the memory file alone takes, and the rest of the wall-clock time,
        // which is waiting (the wake-ups, and a core for each).
        std::vector<double> inWall, inCpu, wall, laneCpu, workerCpu, waiting, fill, inFaults, faults;
        for (int i = 0; i < runs; ++i) {
            double cpu = threadCpuMs();
            double faulted = threadFaults();
            inWall.push_back(timedMs([&] { vl::decodeImageNow(large, {480, 480}, Qt::KeepAspectRatio); }));
            inCpu.push_back(threadCpuMs() - cpu);
            inFaults.push_back(threadFaults() - faulted);
            cpu = threadCpuMs();
            const double workerBefore = workersCpuMs();
            faulted = workersFaults();
            wall.push_back(timedMs([&] { vl::decodeInWorker(large, {480, 480}, Qt::KeepAspectRatio); }));
            laneCpu.push_back(threadCpuMs() - cpu);
            workerCpu.push_back(workersCpuMs() - workerBefore);
            faults.push_back(workersFaults() - faulted);
            waiting.push_back(wall.back() - laneCpu.back() - workerCpu.back());
            fill.push_back(timedMs([&] { intoMemoryFile(large); }));
        }
        std::printf(
            "4000x3000 JPEG, where the time goes (medians of %d): in process %.1f ms wall, %.1f ms CPU; "
            "decodeInWorker %.1f ms wall: the calling thread's CPU %.1f ms (filling the memory file "
            "alone %.1f ms), the worker's CPU %.1f ms, waiting %.1f ms\n",
            runs, median(inWall), median(inCpu), median(wall), median(laneCpu), median(fill), median(workerCpu),
            median(waiting));
        std::printf("  page faults of a decode: in process %.0f, in the worker %.0f\n", median(inFaults),
                    median(faults));
    }
    {
        // What the crossing costs alone: a picture of one pixel, in this process and through a warm worker.
        QImage dot(1, 1, QImage::Format_RGB32);
        dot.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        dot.save(&buffer, "PNG");
        std::vector<double> in, worker;
        for (int i = 0; i < 20; ++i) {
            in.push_back(timedMs([&] { vl::decodeImageNow(png, {1, 1}, Qt::KeepAspectRatio); }));
            worker.push_back(timedMs([&] { vl::decodeInWorker(png, {1, 1}, Qt::KeepAspectRatio); }));
        }
        std::printf("1 x 1 PNG: in process %.2f ms, decodeInWorker alone %.2f ms (medians of 20)\n", median(in),
                    median(worker));
        // What a worker's start costs (the pool retires one after kPictureWorkerPictures pictures): that one
        // pixel through a fresh worker, the wall-clock time to its answer and the CPU time the worker used.
        std::vector<double> startWall, startCpu;
        for (int i = 0; i < 9; ++i) {
            vl::endPictureWorkers();
            startWall.push_back(timedMs([&] { vl::decodeInWorker(png, {1, 1}, Qt::KeepAspectRatio); }));
            const std::vector<qint64> fresh = vl::pictureWorkerProcesses();
            if (fresh.size() == 1)
                startCpu.push_back(double(vl::pictureWorkerCpuNs(fresh.front()).value_or(0)) / 1e6);
        }
        std::printf("a worker's start and one pixel: %.1f ms, its CPU time %.1f ms (medians of 9)\n", median(startWall),
                    startCpu.empty() ? 0.0 : median(startCpu));
    }
    std::printf("burst of 50 thumbnails:   in process %7.1f ms, worker %7.1f ms (%.2fx)\n", median(burstIn),
                median(burstWorker), median(burstWorker) / median(burstIn));
    ratios(burstWorker, burstIn);
    std::printf("  fastest run: in process %7.1f ms, worker %7.1f ms\n",
                *std::min_element(burstIn.begin(), burstIn.end()),
                *std::min_element(burstWorker.begin(), burstWorker.end()));
    std::printf("first picture: no worker started %7.1f ms, workers warmed while fetching %7.1f ms\n", coldFirst,
                warmFirst);
    atRest("at rest, after both");
    vl::endPictureWorkers();
    atRest("at rest, workers ended");
    return 0;
}
