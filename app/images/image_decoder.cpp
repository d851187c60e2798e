#include "app/images/image_decoder.h"

#include "app/images/kept_image.h"
#include "app/images/picture_input.h"
#include "kit/async/detached.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QImageIOHandler>
#include <QImageReader>
#include <QPromise>
#include <QSet>
#include <QThreadPool>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>

namespace vl {

namespace {

// The workers of raster pictures. Two at a time: each holds its picture at full size for a moment while it is
// read, so this also bounds how much such memory there is at once. Their work is bounded by the pixel bound
// and, for a JPEG, by its scans. Never waited for at exit either (the pool is never destroyed).
QThreadPool& rasterDecoders();

// The worker of pictures that may take long: an SVG of a path with many segments renders for tens of seconds,
// and Qt's readers can be neither told to stop nor given a time. One at a time, so that they cannot take every
// core; never waited for at exit (the pool is never destroyed, so nothing waits for it then).
QThreadPool& slowDecoders() {
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

std::atomic<int> slowRunning{0};
std::atomic<int> rasterRunning{0};
std::atomic<int> decodesOutstanding{0}; // queued or running, in either lane

// One job of either lane from the moment it is queued until it has run or been dropped.
struct PendingDecode {
    PendingDecode() { ++decodesOutstanding; }
    ~PendingDecode() { --decodesOutstanding; }
    PendingDecode(const PendingDecode&) = delete;
    PendingDecode& operator=(const PendingDecode&) = delete;
};

// Counts a decode while it reads.
struct DecodeRunning {
    explicit DecodeRunning(std::atomic<int>& count) : count_(count) { ++count_; }
    ~DecodeRunning() { --count_; }
    DecodeRunning(const DecodeRunning&) = delete;
    DecodeRunning& operator=(const DecodeRunning&) = delete;

private:
    std::atomic<int>& count_;
};

// The process's exit destroys Qt's globals while a picture may still be read with them, which crashes now
// and then, and a raster read may take seconds. So an exit that finds a decode not finished, in either lane,
// ends the process at once, with its status, before those globals go: main has returned by then, so what the
// application saves as it closes is saved, and the standard streams are flushed. Asked again once a reader
// of each format has made the globals it uses, so that it runs before their destructors (exit handlers run
// in the reverse order of their making).
#if defined(__GLIBC__)
void endExitWhileRendering(int status, void*) {
    if (decodesOutstanding.load() > 0) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
}
#endif

void watchExit() {
#if defined(__GLIBC__)
    on_exit(endExitWhileRendering, nullptr);
#endif
}

// After the first decode of each format: its reader may come with a plug-in loaded for it.
void watchExitAfterFirst(const QByteArray& format) {
    static std::mutex lock;
    static auto* const seen = new QSet<QByteArray>;
    const std::lock_guard<std::mutex> locked(lock);
    if (seen->contains(format))
        return;
    seen->insert(format);
    watchExit();
}

QThreadPool& rasterDecoders() {
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(2);
        // Work not started is dropped in both lanes once the application has gone; a picture still being
        // read is left to the exit.
        qAddPostRoutine([] {
            slowDecoders().clear();
            rasterDecoders().clear();
        });
        return made;
    }();
    return *pool;
}

// Formats read in bounded time for a bounded canvas; anything else (SVG, and whatever other plug-in reads the
// bytes) goes to the slow lane.
bool isRasterFormat(const QByteArray& format) {
    static const QByteArray kRaster[] = {"png", "jpeg", "jpg", "gif", "bmp", "ico", "cur", "ppm", "pgm", "pbm", "xbm"};
    return format.isEmpty() || std::find(std::begin(kRaster), std::end(kRaster), format) != std::end(kRaster);
}

QByteArray formatOf(const QByteArray& bytes) { return pictureFormat(bytes); }

// Within a pixel of rounding.
bool coversSize(QSize have, QSize want) {
    return have.width() + 1 >= want.width() && have.height() + 1 >= want.height();
}

qint64 pixelsOf(QSize size) { return qint64(size.width()) * size.height(); }

// The canvas a reader produces where it is larger than the size it reports: a GIF's logical screen (bytes 6 to
// 9 of its header), which the reader returns whole around a smaller first frame.
QSize canvasOf(const QByteArray& bytes, const QByteArray& format, QSize stored) {
    if (format != "gif" || bytes.size() < 10)
        return stored;
    const auto word = [&bytes](int at) { return int(uchar(bytes[at])) | int(uchar(bytes[at + 1])) << 8; };
    return stored.expandedTo(QSize(word(6), word(8)));
}

QRect centred(QSize part, QSize whole) {
    return QRect(QPoint((whole.width() - part.width()) / 2, (whole.height() - part.height()) / 2), part);
}

DecodedImage decodeWith(const QByteArray& fetched, QByteArray format, QSize box, Qt::AspectRatioMode mode) {
    // What the reader is handed: what the pre-checks of its format leave of the bytes.
    std::optional<ReaderInput> handed = readerInput(fetched, format, {kMaxSvgBytes, kMaxJpegScans});
    if (!handed)
        return {};
    const QByteArray bytes = std::move(handed->bytes);
    format = std::move(handed->format);
    const int scans = handed->scans;
    QBuffer input;
    input.setData(bytes);
    if (!input.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&input, format);
    reader.setAutoTransform(true);
    // The header alone: a reader that cannot tell the size before decoding everything is not trusted with it.
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return {};
    const QSize canvas = canvasOf(bytes, format, stored);
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const auto upright = [turned](QSize size) { return turned ? size.transposed() : size; };
    const QSize own = upright(canvas);
    if (pixelsOf(canvas) > kMaxImagePixels || scans > kMaxJpegScans)
        return {QImage(), own};
    const QSize shown = decodedSize(own, box, mode);
    const QSize kept = keptSize(own, box, mode);
    // The reader scales and cuts before it turns the picture upright.
    if (shown != own)
        reader.setScaledSize(upright(shown));
    if (kept != shown)
        reader.setScaledClipRect(centred(upright(kept), upright(shown)));
    QImage image = reader.read();
    if (image.isNull())
        return {QImage(), own};
    // What the reader produced, whatever its header said: past the bound it is refused, larger than asked it is
    // scaled and cut here.
    if (pixelsOf(image.size()) > kMaxImagePixels)
        return {QImage(), own};
    image = withoutText(std::move(image));
    // Four bytes a pixel at most (a 16-bit PNG reads as eight), so that the bounds in bytes hold.
    if (image.depth() > 32)
        image =
            image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (!coversSize(kept, image.size())) {
        const QSize real = shown == own ? image.size() : own;
        const QSize scaled = decodedSize(image.size(), box, mode);
        if (scaled != image.size())
            image = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QSize part = keptSize(image.size(), box, mode);
        if (part != image.size())
            image = image.copy(centred(part, image.size()));
        return {image, real};
    }
    return {image, own};
}

} // namespace

QSize decodedSize(QSize own, QSize box, Qt::AspectRatioMode mode) {
    if (own.isEmpty())
        return own;
    const bool wide = box.width() > 0;
    const bool high = box.height() > 0;
    if (!wide && !high)
        return own;
    const double across = wide ? double(box.width()) / own.width() : 0;
    const double down = high ? double(box.height()) / own.height() : 0;
    double factor = wide ? across : down;
    if (wide && high)
        factor = mode == Qt::KeepAspectRatioByExpanding ? std::max(across, down) : std::min(across, down);
    if (factor >= 1.0)
        return own;
    // A hair under the exact product, so that a side the box gives is not rounded one pixel past it.
    const auto side = [factor](int length) {
        return std::clamp(static_cast<int>(std::ceil(length * factor - 1e-6)), 1, length);
    };
    return {side(own.width()), side(own.height())};
}

QSize keptSize(QSize own, QSize box, Qt::AspectRatioMode mode) {
    const QSize scaled = decodedSize(own, box, mode);
    if (mode != Qt::KeepAspectRatioByExpanding || scaled.isEmpty())
        return scaled;
    return {box.width() > 0 ? std::min(scaled.width(), box.width()) : scaled.width(),
            box.height() > 0 ? std::min(scaled.height(), box.height()) : scaled.height()};
}

DecodedImage decodeImageNow(const QByteArray& bytes, QSize box, Qt::AspectRatioMode mode) {
    return decodeWith(bytes, formatOf(bytes), box, mode);
}

bool decodesInSlowLane(const QByteArray& bytes) { return !isRasterFormat(formatOf(bytes)); }

int slowDecodesRunning() { return slowRunning.load(); }

int rasterDecodesRunning() { return rasterRunning.load(); }

QCoro::Task<DecodedImage> decodeImage(QByteArray bytes, QSize box, Qt::AspectRatioMode mode, kit::LifeToken wanted) {
    auto promise = std::make_shared<QPromise<DecodedImage>>();
    QFuture<DecodedImage> future = promise->future();
    promise->start();
    static std::once_flag beforeFirst;
    std::call_once(beforeFirst, watchExit);
    // A raster worker tells the format from the bytes; a picture that may take long is handed to the slow lane,
    // so the raster workers are free for the next pictures at once.
    rasterDecoders().start(
        [promise, bytes = std::move(bytes), box, mode, wanted, job = std::make_shared<PendingDecode>()] {
            const auto work = [promise, bytes, box, mode, wanted](const QByteArray& format) {
                promise->addResult(wanted ? decodeWith(bytes, format, box, mode) : DecodedImage{});
                promise->finish();
            };
            if (!wanted)
                return work({});
            QByteArray format = formatOf(bytes);
            if (isRasterFormat(format)) {
                {
                    const DecodeRunning reading(rasterRunning);
                    work(format);
                }
                watchExitAfterFirst(format);
                return;
            }
            slowDecoders().start([work, format = std::move(format), job = std::make_shared<PendingDecode>()] {
                {
                    const DecodeRunning rendering(slowRunning);
                    work(format);
                }
                watchExitAfterFirst(format);
            });
        });
    co_await future;
    DecodedImage result = future.resultCount() > 0 ? future.result() : DecodedImage{};
    co_return result;
}

namespace {

// The pictures holding an image, the one shown least recently first, and what they hold. Never destroyed:
// pictures held by other statics (the image cache) let go of their place after this file's statics are gone.
std::list<ScaledPicture*>& recentPictures() {
    static auto* const pictures = new std::list<ScaledPicture*>;
    return *pictures;
}
qint64 heldPictureBytes = 0;

} // namespace

ScaledPicture::ScaledPicture(QObject* parent) : QObject(parent) {}

ScaledPicture::~ScaledPicture() { drop(); }

qint64 ScaledPicture::heldBytes() { return heldPictureBytes; }

void ScaledPicture::setBytes(QByteArray bytes) {
    guard_.revoke(); // a decode of the old bytes answers nobody
    drop();
    bytes_ = std::move(bytes);
    size_ = QSize();
    refused_ = false;
    running_ = false;
    atLargest_ = false;
    runningSpan_.reset();
    next_.reset();
}

ScaledPicture::Span ScaledPicture::spanOf(QSize box, Qt::AspectRatioMode mode) const {
    const QSize scaled = decodedSize(size_, box, mode);
    const QSize kept = keptSize(size_, box, mode);
    const double scale = double(scaled.width()) / size_.width();
    return {scale, QSizeF(double(kept.width()) * size_.width() / scaled.width(),
                          double(kept.height()) * size_.height() / scaled.height())};
}

bool ScaledPicture::holds(const Span& have, const Span& want) const {
    // Compared in the pixels asked for, within a pixel of rounding.
    const auto pixels = [](double length, double scale) { return length * scale; };
    return pixels(size_.width(), have.scale) + 1 >= pixels(size_.width(), want.scale) &&
           pixels(size_.height(), have.scale) + 1 >= pixels(size_.height(), want.scale) &&
           pixels(have.part.width(), want.scale) + 1 >= pixels(want.part.width(), want.scale) &&
           pixels(have.part.height(), want.scale) + 1 >= pixels(want.part.height(), want.scale);
}

void ScaledPicture::hold(QImage image, const Span& span) {
    auto& recent = recentPictures();
    image_ = withoutText(std::move(image));
    viewCopy_ = QImage(); // made from the image it replaces
    held_ = span;
    if (listed_)
        recent.splice(recent.end(), recent, recent_);
    else
        recent_ = recent.insert(recent.end(), this);
    listed_ = true;
    recount();
    trim();
}

void ScaledPicture::setViewCopy(QImage copy) {
    if (!listed_)
        return; // no image to copy: nothing to hold with it
    viewCopy_ = withoutText(std::move(copy));
    recount();
    trim();
}

void ScaledPicture::recount() {
    // A copy that shares the image's pixels takes nothing of its own.
    const bool shared = viewCopy_.isNull() || viewCopy_.constBits() == image_.constBits();
    const qint64 now = keptBytes(image_) + (shared ? 0 : keptBytes(viewCopy_));
    heldPictureBytes += now - counted_;
    counted_ = now;
}

void ScaledPicture::trim() {
    // Over the budget, the pictures shown least recently let their images go; this one stays, and so does any
    // picture on screen.
    auto& recent = recentPictures();
    for (auto next = recent.begin(); next != recent.end() && heldPictureBytes > kDecodedPictureBudget;) {
        ScaledPicture* picture = *next++;
        if (picture != this && !picture->onScreen())
            picture->drop();
    }
}

bool ScaledPicture::onScreen() const {
    return std::any_of(views_.begin(), views_.end(), [](const QPointer<const QWidget>& view) {
        return view && view->isVisible() && !view->visibleRegion().isEmpty();
    });
}

void ScaledPicture::drop() {
    if (!listed_)
        return;
    heldPictureBytes -= counted_;
    counted_ = 0;
    recentPictures().erase(recent_);
    listed_ = false;
    image_ = QImage();
    viewCopy_ = QImage();
    held_ = {};
    atLargest_ = false;
}

void ScaledPicture::show(QSize box, Qt::AspectRatioMode mode, const QWidget* view) {
    if (view && std::find(views_.begin(), views_.end(), view) == views_.end()) {
        views_.erase(std::remove_if(views_.begin(), views_.end(), [](const auto& gone) { return gone.isNull(); }),
                     views_.end());
        views_.emplace_back(view);
    }
    if (bytes_.isEmpty() || refused_ || (box.width() <= 0 && box.height() <= 0))
        return;
    if (!size_.isValid()) { // the first decode: nothing known of the picture yet
        if (running_) {
            next_ = {box, mode}; // asked again once the running decode is in
            return;
        }
        running_ = true;
        kit::startDetached("images", decode(box, mode, std::nullopt));
        return;
    }
    const Span want = spanOf(box, mode);
    if (!image_.isNull() && (atLargest_ || holds(held_, want))) {
        auto& recent = recentPictures();
        recent.splice(recent.end(), recent, recent_); // shown: the last to go
        return;
    }
    if (running_) {
        if (!runningSpan_ || !holds(*runningSpan_, want))
            next_ = {box, mode};
        return;
    }
    Span ask = want;
    if (!image_.isNull()) {
        // Shown larger than the image held: ask a little ahead, so that a window widened by dragging does not
        // decode again at every step. What is held stays held.
        if (want.scale > held_.scale)
            ask = spanOf(QSize(box.width() * 5 / 4, box.height() * 5 / 4), mode);
        ask.scale = std::max(ask.scale, held_.scale);
        ask.part = ask.part.expandedTo(held_.part);
    }
    running_ = true;
    runningSpan_ = ask;
    // Any span asked is a centred part covering a box at its scale: it spans the picture across or down.
    const auto side = [&ask](double length) { return std::max(1, int(std::ceil(length * ask.scale - 1e-6))); };
    const QSize cover(side(ask.part.width()), side(ask.part.height()));
    kit::startDetached("images", decode(cover, Qt::KeepAspectRatioByExpanding, ask));
}

QCoro::Task<void> ScaledPicture::decode(QSize box, Qt::AspectRatioMode mode, std::optional<Span> span) {
    const kit::LifeToken alive = guard_.token();
    QByteArray bytes = bytes_;
    auto decoding = decodeImage(std::move(bytes), box, mode, alive);
    DecodedImage result = co_await std::move(decoding);
    if (!alive)
        co_return;
    running_ = false;
    runningSpan_.reset();
    if (!size_.isValid()) {
        size_ = result.size;
        if (result.image.isNull() || !size_.isValid() || size_.isEmpty())
            refused_ = true;
        else
            hold(result.image, spanOf(box, mode));
    } else if (result.image.isNull()) {
        if (image_.isNull())
            refused_ = true; // read before, unreadable now: nothing to show
        else
            atLargest_ = true; // the same bytes read smaller; keep that
    } else {
        hold(result.image, span ? *span : spanOf(box, mode));
    }
    emit changed();
    if (!alive || !next_) // a view may have let the picture go on the signal
        co_return;
    const auto [nextBox, nextMode] = *next_;
    next_.reset();
    show(nextBox, nextMode);
}

} // namespace vl
