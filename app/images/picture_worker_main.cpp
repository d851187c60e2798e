// The picture worker: decodes the picture bytes the app hands it, one at a time, and answers the picture scaled
// to the box asked for. It holds nothing of the member's and is ended by the app whenever a decode takes too
// long; its memory it bounds itself, and once loaded it shuts itself in (picture_sandbox.h). Built into a program of
// its own (app/images/sources.cmake).
#include "app/images/picture_decode.h"
#include "app/images/picture_frames.h"
#include "app/images/picture_sandbox.h"

#include <QColorSpace>
#include <QGuiApplication>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(VL_ADDRESS_SANITIZER)
// The sanitizer's shadow memory counts against any limit of the address space or data, so under it the bound is
// the sanitizer's own: an allocation past it fails, and so does a process past it. The app sets it from its
// bound (ASAN_OPTIONS); these are for a worker started by hand.
extern "C" const char* __asan_default_options() {
    return "malloc_limit_mb=768:hard_rss_limit_mb=1024:allocator_may_return_null=1:detect_leaks=0";
}
#endif

namespace {

bool readAll(int fd, void* into, qint64 length) {
    auto* at = static_cast<char*>(into);
    while (length > 0) {
        const ssize_t got = ::read(fd, at, size_t(std::min<qint64>(length, 1 << 20)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        length -= got;
    }
    return true;
}

bool writeAll(int fd, const void* from, qint64 length) {
    const auto* at = static_cast<const char*>(from);
    while (length > 0) {
        const ssize_t put = ::write(fd, at, size_t(std::min<qint64>(length, 1 << 20)));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        at += put;
        length -= put;
    }
    return true;
}

qint32 namedColourSpace(const QColorSpace& space) {
    for (const auto named : {QColorSpace::SRgb, QColorSpace::SRgbLinear, QColorSpace::AdobeRgb, QColorSpace::DisplayP3,
                             QColorSpace::ProPhotoRgb}) {
        if (space == QColorSpace(named))
            return qint32(named);
    }
    return 0;
}

bool answer(int channel, const vl::DecodedImage& decoded) {
    vl::PictureReply reply;
    QImage image = decoded.image;
    if (decoded.size.isValid()) {
        reply.ownWidth = decoded.size.width();
        reply.ownHeight = decoded.size.height();
    }
    if (!image.isNull()) {
        // The app gets the colour space by name only: a profile of its own is applied here, so that the app
        // never reads one (a profile is outside bytes too, and can be megabytes).
        if (image.colorSpace().isValid() && namedColourSpace(image.colorSpace()) == 0)
            image.convertToColorSpace(QColorSpace::SRgb);
        reply.colourSpace = image.colorSpace().isValid() ? namedColourSpace(image.colorSpace()) : 0;
        reply.format = qint32(image.format());
        reply.width = image.width();
        reply.height = image.height();
        reply.stride = image.bytesPerLine();
        reply.colours = qint32(image.colorCount());
        reply.length = reply.stride * reply.height;
    }
    std::vector<quint32> colours;
    for (const QRgb colour : image.colorTable())
        colours.push_back(colour);
    return writeAll(channel, &reply, sizeof reply) &&
           writeAll(channel, colours.data(), qint64(colours.size() * sizeof(quint32))) &&
           (reply.length == 0 || writeAll(channel, image.constBits(), reply.length));
}

} // namespace

int main(int argc, char** argv) {
    // argv: --parent <pid> --memory-mib <n>
    pid_t parent = 0;
    [[maybe_unused]] long memoryMiB = 0; // the sanitizer takes its bound from ASAN_OPTIONS
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--parent") == 0)
            parent = pid_t(std::atol(argv[i + 1]));
        else if (std::strcmp(argv[i], "--memory-mib") == 0)
            memoryMiB = std::atol(argv[i + 1]);
    }
#if defined(__linux__)
    // Never outlives the app, not even one killed at once.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    if (parent != 0 && getppid() != parent)
        return 0; // the app went before the line above
#if !defined(VL_ADDRESS_SANITIZER)
    // The data of the process (its heap and every private mapping it writes), not its address space: the
    // libraries it maps and the arenas malloc reserves cost address space but no memory.
    if (memoryMiB > 0) {
        const rlim_t bound = rlim_t(memoryMiB) * 1024 * 1024;
        const rlimit limit{bound, bound};
        setrlimit(RLIMIT_DATA, &limit);
    }
#endif
    // A worker that aborts past its bound leaves no core of hundreds of MiB behind.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Nothing the app had open but the socket: no file of the member's is within a decoder's reach.
    close_range(3, ~0U, 0);
    // The socket to the app came as standard input and output; those are nothing else from here on, so that no
    // message of a library lands in the frames.
    const int channel = fcntl(0, F_DUPFD_CLOEXEC, 3);
    if (channel < 0)
        return 1;
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing >= 0) {
        dup2(nothing, 0);
        dup2(nothing, 1);
    }
    // A display is not needed, but an SVG's text needs the fonts a gui application sets up.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // From here on it reads only pictures, fonts and its own /proc entries.
    vl::enterPictureSandbox();
    const vl::PictureReady ready;
    if (!writeAll(channel, &ready, sizeof ready))
        return 0;
    for (;;) {
        vl::PictureRequest request;
        if (!readAll(channel, &request, sizeof request))
            return 0; // the app closed its end: it is gone or done with this worker
        if (request.mark != vl::kPictureFrameMark || request.length < 0 || request.length > INT_MAX)
            return 1;
        QByteArray bytes(qsizetype(request.length), Qt::Uninitialized);
        if (!readAll(channel, bytes.data(), request.length))
            return 0;
        const auto mode = Qt::AspectRatioMode(std::clamp(request.mode, 0, int(Qt::KeepAspectRatioByExpanding)));
        vl::DecodedImage decoded = vl::decodeImageNow(bytes, QSize(request.boxWidth, request.boxHeight), mode);
        bytes = QByteArray();
        if (!answer(channel, decoded))
            return 0;
        decoded = {};
        // What one large picture took goes back before the worker waits, idle, for the next.
        malloc_trim(0);
    }
}
