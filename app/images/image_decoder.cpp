#include "app/images/image_decoder.h"

#include "kit/async/detached.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QImageIOHandler>
#include <QImageReader>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vl {

namespace {

// The decoder's workers. Two at a time: each holds its picture at full size for a moment while it is read,
// so this also bounds how much such memory there is at once.
QThreadPool& imageDecoders() {
    static QThreadPool pool;
    static const bool ready = [] {
        pool.setMaxThreadCount(2);
        // Decodes still running at exit end while the application and its image plug-ins are there.
        qAddPostRoutine([] {
            imageDecoders().clear();
            imageDecoders().waitForDone();
        });
        return true;
    }();
    Q_UNUSED(ready);
    return pool;
}

// Within a pixel of rounding.
bool coversSize(QSize have, QSize want) {
    return have.width() + 1 >= want.width() && have.height() + 1 >= want.height();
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

DecodedImage decodeImageNow(const QByteArray& bytes, QSize box, Qt::AspectRatioMode mode) {
    QBuffer input;
    input.setData(bytes);
    if (!input.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&input);
    reader.setAutoTransform(true);
    // The header alone: a reader that cannot tell the size before decoding everything is not trusted with it.
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return {};
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize own = turned ? stored.transposed() : stored;
    if (qint64(stored.width()) * stored.height() > kMaxImagePixels)
        return {QImage(), own};
    const QSize shown = decodedSize(own, box, mode);
    if (shown != own)
        reader.setScaledSize(turned ? shown.transposed() : shown); // the reader scales before it turns
    return {reader.read(), own};
}

QCoro::Task<DecodedImage> decodeImage(QByteArray bytes, QSize box, Qt::AspectRatioMode mode, kit::LifeToken wanted) {
    auto promise = std::make_shared<QPromise<DecodedImage>>();
    QFuture<DecodedImage> future = promise->future();
    promise->start();
    imageDecoders().start([promise, bytes = std::move(bytes), box, mode, wanted] {
        promise->addResult(wanted ? decodeImageNow(bytes, box, mode) : DecodedImage{});
        promise->finish();
    });
    co_await future;
    DecodedImage result = future.resultCount() > 0 ? future.result() : DecodedImage{};
    co_return result;
}

ScaledPicture::ScaledPicture(QObject* parent) : QObject(parent) {}

void ScaledPicture::setBytes(QByteArray bytes) {
    guard_.revoke(); // a decode of the old bytes answers nobody
    bytes_ = std::move(bytes);
    image_ = QImage();
    size_ = QSize();
    decoded_ = false;
    running_ = false;
    atLargest_ = false;
    runningSize_ = QSize();
    next_.reset();
}

void ScaledPicture::show(QSize box, Qt::AspectRatioMode mode) {
    if (bytes_.isEmpty() || refused() || atLargest_ || (box.width() <= 0 && box.height() <= 0))
        return;
    if (running_) {
        if (!size_.isValid() || !coversSize(runningSize_, decodedSize(size_, box, mode)))
            next_ = {box, mode}; // asked again once the running decode is in
        return;
    }
    if (decoded_) {
        if (coversSize(image_.size(), decodedSize(size_, box, mode)))
            return;
        // Shown larger than the image held: ask a little ahead, so that a window widened by dragging does not
        // decode again at every step.
        box = QSize(box.width() * 5 / 4, box.height() * 5 / 4);
        runningSize_ = decodedSize(size_, box, mode);
    }
    running_ = true;
    kit::startDetached("images", decode(box, mode));
}

QCoro::Task<void> ScaledPicture::decode(QSize box, Qt::AspectRatioMode mode) {
    const kit::LifeToken alive = guard_.token();
    QByteArray bytes = bytes_;
    auto decoding = decodeImage(std::move(bytes), box, mode, alive);
    DecodedImage result = co_await std::move(decoding);
    if (!alive)
        co_return;
    running_ = false;
    if (!decoded_) {
        decoded_ = true;
        size_ = result.size;
        image_ = result.image;
    } else if (result.image.isNull()) {
        atLargest_ = true; // the same bytes read smaller; keep that
    } else if (result.image.width() > image_.width() || result.image.height() > image_.height()) {
        image_ = result.image;
    }
    emit changed();
    if (!alive || !next_) // a view may have let the picture go on the signal
        co_return;
    const auto [nextBox, nextMode] = *next_;
    next_.reset();
    show(nextBox, nextMode);
}

} // namespace vl
