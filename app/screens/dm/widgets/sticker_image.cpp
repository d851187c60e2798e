/*
 * Turns a sticker id into a picture, from an asset file if one loads and otherwise drawn from
 * shapes, and paints it. Finished pictures sit in one process-wide store, keyed by id and pixel
 * size and guarded by a mutex. prepareStickerPicture fills the store ahead of time on a single
 * worker thread, while stickerPicture reads it and draws on the spot when the picture is absent.
 * StickerImage paints through paintSticker, which takes its picture from stickerPicture and shows
 * the fallback text when there is none.
 */
#include "app/screens/dm/widgets/sticker_image.h"

#include "app/widgets/screen_assets.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QThreadPool>

#include <cmath>

namespace vl {

namespace {

// drawSticker switches over these three enums without a default, so a new value draws nothing
// until it has a case there.
enum class Eyes { Dots, Happy, Hearts, Wide, Closed, Tears, Stars, Wink, Squint };
enum class Mouth { Smile, Grin, Open, Flat, Frown, Wobbly };
enum class Extra { None, Wave, Sparkles, Zzz, Sweat, Confetti, Question, Fist, Check };

struct Look {
    QRgb body;
    Eyes eyes;
    Mouth mouth;
    Extra extra;
};

// The table is built once, on the first call, and only read afterwards, so the worker and the
// calling thread can share it. An id without an entry gets a grey creature with dot eyes and a
// smile.
Look lookOf(const QString& id) {
    static const QHash<QString, Look> looks = {
        {QStringLiteral("hello"), {0xFF7DD3FC, Eyes::Dots, Mouth::Smile, Extra::Wave}},
        {QStringLiteral("thanks"), {0xFFFDA4AF, Eyes::Happy, Mouth::Smile, Extra::Sparkles}},
        {QStringLiteral("ok"), {0xFF86EFAC, Eyes::Dots, Mouth::Grin, Extra::Check}},
        {QStringLiteral("love"), {0xFFF9A8D4, Eyes::Hearts, Mouth::Smile, Extra::None}},
        {QStringLiteral("wow"), {0xFFFDE68A, Eyes::Wide, Mouth::Open, Extra::Sparkles}},
        {QStringLiteral("fighting"), {0xFFFDBA74, Eyes::Squint, Mouth::Grin, Extra::Fist}},
        {QStringLiteral("sorry"), {0xFFC4B5FD, Eyes::Closed, Mouth::Wobbly, Extra::Sweat}},
        {QStringLiteral("sleepy"), {0xFFA5B4FC, Eyes::Closed, Mouth::Flat, Extra::Zzz}},
        {QStringLiteral("great"), {0xFFFCD34D, Eyes::Stars, Mouth::Grin, Extra::Sparkles}},
        {QStringLiteral("congrats"), {0xFF6EE7B7, Eyes::Happy, Mouth::Open, Extra::Confetti}},
        {QStringLiteral("goodjob"), {0xFF93C5FD, Eyes::Wink, Mouth::Smile, Extra::Check}},
        {QStringLiteral("lol"), {0xFFFDE047, Eyes::Squint, Mouth::Open, Extra::None}},
        {QStringLiteral("cry"), {0xFFBAE6FD, Eyes::Tears, Mouth::Frown, Extra::None}},
        {QStringLiteral("hmm"), {0xFFD9F99D, Eyes::Dots, Mouth::Flat, Extra::Question}},
        {QStringLiteral("busy"), {0xFFFCA5A5, Eyes::Wide, Mouth::Wobbly, Extra::Sweat}},
        {QStringLiteral("bye"), {0xFF99F6E4, Eyes::Happy, Mouth::Smile, Extra::Wave}},
    };
    return looks.value(id, Look{0xFFE5E7EB, Eyes::Dots, Mouth::Smile, Extra::None});
}

// Two mirrored curves run from the lower tip, r below the centre, to the notch, half of r above
// it, and back. Filling the path directly leaves the painter's pen and brush alone, which
// drawSticker counts on between its parts.
void heart(QPainter& p, QPointF c, qreal r, const QColor& color) {
    QPainterPath path;
    path.moveTo(c.x(), c.y() + r);
    path.cubicTo(c.x() - 2 * r, c.y() - 0.2 * r, c.x() - 0.9 * r, c.y() - 1.6 * r, c.x(), c.y() - 0.5 * r);
    path.cubicTo(c.x() + 0.9 * r, c.y() - 1.6 * r, c.x() + 2 * r, c.y() - 0.2 * r, c.x(), c.y() + r);
    p.fillPath(path, color);
}

// Ten points, 36 degrees apart, alternate between the outer radius and 0.45 of it. Point 0 is at
// -90 degrees, straight up since y grows downwards; point 1 is an inner one at -54 degrees.
void star(QPainter& p, QPointF c, qreal r, const QColor& color) {
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 == 0 ? r : r * 0.45;
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF point(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
        i == 0 ? path.moveTo(point) : path.lineTo(point);
    }
    path.closeSubpath();
    p.fillPath(path, color);
}

// The mascot: a round creature whose face and extras say the sticker's word, over a label pill.
void drawSticker(QPainter& p, qreal s, const QString& id, const QString& label) {
    const Look look = lookOf(id);
    const QColor ink(0x33, 0x29, 0x3D);
    const QColor body = QColor::fromRgba(look.body);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QRectF blob(s * 0.14, s * 0.10, s * 0.72, s * 0.64);
    // Ears.
    p.setPen(QPen(ink, s * 0.022));
    p.setBrush(body);
    p.drawEllipse(QRectF(s * 0.18, s * 0.06, s * 0.18, s * 0.2));
    p.drawEllipse(QRectF(s * 0.64, s * 0.06, s * 0.18, s * 0.2));
    // Painted after the ears, so the body covers their lower parts and the outline crosses them.
    p.drawEllipse(blob);
    // Belly and cheeks.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 110));
    p.drawEllipse(QRectF(s * 0.32, s * 0.42, s * 0.36, s * 0.28));
    p.setBrush(QColor(255, 120, 150, 120));
    p.drawEllipse(QRectF(s * 0.22, s * 0.40, s * 0.1, s * 0.06));
    p.drawEllipse(QRectF(s * 0.68, s * 0.40, s * 0.1, s * 0.06));

    const QPointF left(s * 0.38, s * 0.34), right(s * 0.62, s * 0.34);
    const qreal e = s * 0.035;
    QPen line(ink, s * 0.025, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. From 20 through
    // 140 degrees is the upper side of the ellipse; from 200, as in `closed`, it is the lower
    // side. The smile and the frown use the same two spans.
    auto arcUp = [&](QPointF c) { p.drawArc(QRectF(c.x() - e * 1.4, c.y() - e, e * 2.8, e * 2.4), 20 * 16, 140 * 16); };
    auto closed = [&](QPointF c) {
        p.drawArc(QRectF(c.x() - e * 1.4, c.y() - e * 1.6, e * 2.8, e * 2.4), 200 * 16, 140 * 16);
    };
    // Fills a round eye with a small white glint at its upper left. The fill needs no pen, so the
    // line pen and the empty brush are set again for whatever follows.
    auto dot = [&](QPointF c, qreal r) {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(c, r, r);
        p.setBrush(Qt::white);
        p.drawEllipse(c + QPointF(-r * 0.35, -r * 0.35), r * 0.3, r * 0.3);
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
    };
    switch (look.eyes) {
    case Eyes::Dots:
        dot(left, e);
        dot(right, e);
        break;
    case Eyes::Happy:
        arcUp(left);
        arcUp(right);
        break;
    case Eyes::Hearts:
        heart(p, left, e * 1.3, QColor(0xE1, 0x1D, 0x48));
        heart(p, right, e * 1.3, QColor(0xE1, 0x1D, 0x48));
        break;
    case Eyes::Wide:
        dot(left, e * 1.5);
        dot(right, e * 1.5);
        break;
    case Eyes::Closed:
        closed(left);
        closed(right);
        break;
    case Eyes::Tears:
        closed(left);
        closed(right);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x38, 0xBD, 0xF8));
        p.drawEllipse(QRectF(left.x() - e, left.y() + e, e * 1.2, e * 2.6));
        p.drawEllipse(QRectF(right.x(), right.y() + e, e * 1.2, e * 2.6));
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        break;
    case Eyes::Stars:
        star(p, left, e * 1.7, QColor(0xF5, 0x9E, 0x0B));
        star(p, right, e * 1.7, QColor(0xF5, 0x9E, 0x0B));
        break;
    case Eyes::Wink:
        dot(left, e);
        arcUp(right);
        break;
    case Eyes::Squint:
        // Each pair of strokes meets at the side facing the nose, giving > on the left and < on
        // the right.
        p.drawLine(left + QPointF(-e * 1.2, -e), left + QPointF(e * 1.2, 0));
        p.drawLine(left + QPointF(-e * 1.2, e), left + QPointF(e * 1.2, 0));
        p.drawLine(right + QPointF(e * 1.2, -e), right + QPointF(-e * 1.2, 0));
        p.drawLine(right + QPointF(e * 1.2, e), right + QPointF(-e * 1.2, 0));
        break;
    }

    const QPointF mouth(s * 0.5, s * 0.47);
    switch (look.mouth) {
    case Mouth::Smile:
        p.drawArc(QRectF(mouth.x() - s * 0.06, mouth.y() - s * 0.05, s * 0.12, s * 0.08), 200 * 16, 140 * 16);
        break;
    case Mouth::Grin: {
        QPainterPath path;
        path.moveTo(mouth.x() - s * 0.07, mouth.y() - s * 0.01);
        // The curve reaches only halfway to its control point: its ends lie 0.01 of the side above
        // the mouth's centre and the control point 0.1 below, so the lowest point is 0.045 below,
        // or 9 pixels at a side of 200.
        path.quadTo(mouth.x(), mouth.y() + s * 0.1, mouth.x() + s * 0.07, mouth.y() - s * 0.01);
        path.closeSubpath();
        p.setBrush(QColor(0xB9, 0x1C, 0x1C));
        p.drawPath(path);
        p.setBrush(Qt::NoBrush);
        break;
    }
    case Mouth::Open:
        p.setBrush(QColor(0xB9, 0x1C, 0x1C));
        p.drawEllipse(QRectF(mouth.x() - s * 0.04, mouth.y() - s * 0.02, s * 0.08, s * 0.09));
        p.setBrush(Qt::NoBrush);
        break;
    case Mouth::Flat:
        p.drawLine(mouth + QPointF(-s * 0.04, s * 0.01), mouth + QPointF(s * 0.04, s * 0.01));
        break;
    case Mouth::Frown:
        p.drawArc(QRectF(mouth.x() - s * 0.06, mouth.y() + s * 0.0, s * 0.12, s * 0.08), 20 * 16, 140 * 16);
        break;
    case Mouth::Wobbly: {
        QPainterPath path;
        path.moveTo(mouth.x() - s * 0.06, mouth.y() + s * 0.02);
        // The control points pull to opposite sides, the first up and the second down, which makes
        // the line waver.
        path.cubicTo(mouth.x() - s * 0.03, mouth.y() - s * 0.01, mouth.x() + s * 0.0, mouth.y() + s * 0.05,
                     mouth.x() + s * 0.06, mouth.y() + s * 0.01);
        p.drawPath(path);
        break;
    }
    }

    switch (look.extra) {
    case Extra::None:
        break;
    case Extra::Wave:
        p.setBrush(body);
        p.drawEllipse(QRectF(s * 0.78, s * 0.30, s * 0.14, s * 0.14));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(s * 0.84, s * 0.16, s * 0.12, s * 0.12), 0, 90 * 16);
        p.drawArc(QRectF(s * 0.82, s * 0.12, s * 0.18, s * 0.18), 0, 90 * 16);
        break;
    case Extra::Sparkles:
        star(p, QPointF(s * 0.12, s * 0.2), s * 0.05, QColor(0xF5, 0x9E, 0x0B));
        star(p, QPointF(s * 0.9, s * 0.16), s * 0.04, QColor(0xF5, 0x9E, 0x0B));
        star(p, QPointF(s * 0.88, s * 0.5), s * 0.03, QColor(0xF5, 0x9E, 0x0B));
        break;
    case Extra::Zzz: {
        QFont font;
        // The floor of 6 pixels keeps the size valid for tiny stickers: a side of 40 gives 4.4,
        // rounded to 4 and raised to 6.
        font.setPixelSize(qMax(6, qRound(s * 0.11)));
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(0x63, 0x66, 0xF1));
        p.drawText(QPointF(s * 0.78, s * 0.2), QStringLiteral("z"));
        p.drawText(QPointF(s * 0.85, s * 0.12), QStringLiteral("Z"));
        p.setPen(line);
        break;
    }
    case Extra::Sweat:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x7D, 0xD3, 0xFC));
        p.drawEllipse(QRectF(s * 0.74, s * 0.18, s * 0.06, s * 0.1));
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        break;
    case Extra::Confetti: {
        const QRgb colors[] = {0xFFF43F5E, 0xFF3B82F6, 0xFFF59E0B, 0xFF10B981, 0xFFA855F7};
        for (int i = 0; i < 10; ++i) {
            // The fractional part of i * 0.37 scatters the pieces without random numbers, so a
            // picture drawn again comes out the same. For i = 3, 1.11 leaves 0.11, so x is about
            // 0.157 of the side and y is 0.03 + 0 + 0.02 = 0.05.
            const qreal x = s * (0.06 + (i * 0.37 - std::floor(i * 0.37)) * 0.88);
            const qreal y = s * (0.03 + (i % 3) * 0.05 + (i % 2) * 0.02);
            p.fillRect(QRectF(x, y, s * 0.03, s * 0.05), QColor::fromRgba(colors[i % 5]));
        }
        break;
    }
    case Extra::Question: {
        QFont font;
        font.setPixelSize(qMax(6, qRound(s * 0.2)));
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(0x65, 0xA3, 0x0D));
        p.drawText(QRectF(s * 0.78, s * 0.02, s * 0.2, s * 0.24), Qt::AlignCenter, QStringLiteral("?"));
        p.setPen(line);
        break;
    }
    case Extra::Fist:
        p.setBrush(body);
        p.drawEllipse(QRectF(s * 0.76, s * 0.14, s * 0.16, s * 0.16));
        p.drawLine(QPointF(s * 0.8, s * 0.2), QPointF(s * 0.88, s * 0.2));
        p.setBrush(Qt::NoBrush);
        break;
    case Extra::Check: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x16, 0xA3, 0x4A));
        p.drawEllipse(QRectF(s * 0.76, s * 0.08, s * 0.18, s * 0.18));
        QPen tick(Qt::white, s * 0.025, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(tick);
        p.drawPolyline(
            QPolygonF{QPointF(s * 0.805, s * 0.17), QPointF(s * 0.84, s * 0.205), QPointF(s * 0.905, s * 0.13)});
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        break;
    }
    }

    // The word in a pill at the bottom.
    QFont font;
    font.setPixelSize(qMax(6, qRound(s * 0.13)));
    font.setWeight(QFont::Black);
    // A corner radius of half the height makes the ends full semicircles: at a side of 200 the
    // pill is 176 by 40 with a radius of 20.
    const QRectF pill(s * 0.06, s * 0.76, s * 0.88, s * 0.2);
    p.setPen(QPen(ink, s * 0.02));
    p.setBrush(Qt::white);
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(pill, Qt::AlignCenter, label);
}

// The first picture drawn loads the label's face: the catalogue's words need a large CJK fallback, tens of
// milliseconds and a few MB. Rows prepare their pictures on a worker thread; fonts are per thread, so the faces it
// loads go when it ends, and a list never pays that pause inside a frame.
struct PictureStore {
    // Guards `pictures`, `preparing` and `waitAtExit`, which the worker and the callers share. It
    // is not held while a picture is drawn.
    QMutex lock;
    QHash<QString, QImage> pictures;
    // Keys queued or being drawn, so that repeated requests for a picture don't queue it twice.
    QSet<QString> preparing;
    // True while finishPreparing is registered with the current application object.
    bool waitAtExit = false;
    // Declared last and so destroyed first: the pool's destructor waits for its tasks, which still
    // use the members above.
    QThreadPool worker;

    PictureStore() {
        worker.setMaxThreadCount(1);
        // The thread ends as soon as its queue is empty, taking its font engines with it.
        worker.setExpiryTimeout(0);
    }

    // The caller must hold `lock`. A full store is emptied as a whole rather than by age: the
    // 129th picture still goes in, the next one clears the rest first. Images handed out earlier
    // stay valid, as QImage shares its data by reference count.
    void keep(const QString& key, const QImage& picture) {
        if (pictures.size() > 128)
            pictures.clear();
        pictures.insert(key, picture);
    }
};

PictureStore& pictureStore() {
    static PictureStore store;
    return store;
}

// Runs first in the application's destructor, while fonts still work.
void finishPreparing() {
    PictureStore& store = pictureStore();
    // Must come before taking the lock, because each task needs that lock to store its picture;
    // waiting with it held would never end.
    store.worker.waitForDone();
    const QMutexLocker locker(&store.lock);
    // Lets a later application object in the same process register the routine again.
    store.waitAtExit = false;
}

// The size is part of the key, so one sticker at two sizes takes two entries, such as hello@96 and
// hello@144.
QString pictureKey(const QString& id, int size) { return id + QLatin1Char('@') + QString::number(size); }

// Runs on the worker as well as on the caller's thread, so it leaves the store and its lock to its
// callers.
QImage drawPicture(const ChatSticker& sticker, const QString& id, int size, const QString& assetFile) {
    const QImage asset = loadScreenAssetFile(assetFile);
    if (!asset.isNull())
        return asset.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, and the drawing doesn't cover the corners.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    drawSticker(painter, size, id, QString::fromUtf8(sticker.label));
    return picture;
}

} // namespace

// Returns a null image for an unknown id or a size of zero or less. The lock is taken twice,
// around the lookup and around the insert, so a slow drawing in between doesn't hold up the worker
// or other callers.
QImage stickerPicture(const QString& id, int size) {
    const ChatSticker* sticker = findChatSticker(id);
    if (!sticker || size <= 0)
        return {};
    PictureStore& store = pictureStore();
    const QString key = pictureKey(id, size);
    {
        const QMutexLocker locker(&store.lock);
        if (auto found = store.pictures.constFind(key); found != store.pictures.constEnd())
            return *found;
    }
    // Not ready (or never asked for): draw it here rather than wait for the worker.
    const QImage picture = drawPicture(*sticker, id, size, screenAssetPath(stickerAsset(id)));
    const QMutexLocker locker(&store.lock);
    // The worker may have stored the same key in the meantime; the insert then just replaces its
    // picture.
    store.keep(key, picture);
    return picture;
}

// Goes past the store entirely: it takes no lock, reads no kept picture and leaves none behind.
QImage drawStickerPicture(const QString& id, int size) {
    const ChatSticker* sticker = findChatSticker(id);
    if (!sticker || size <= 0)
        return {};
    return drawPicture(*sticker, id, size, screenAssetPath(stickerAsset(id)));
}

// A true answer can turn false later, since keep() may empty the store.
bool stickerPictureReady(const QString& id, int size) {
    PictureStore& store = pictureStore();
    const QMutexLocker locker(&store.lock);
    return store.pictures.contains(pictureKey(id, size));
}

// Returns at once and sends no signal when the picture is done; stickerPictureReady tells. It does
// nothing without an application object, whose destructor is what runs finishPreparing.
void prepareStickerPicture(const QString& id, int size) {
    const ChatSticker* sticker = findChatSticker(id);
    if (!sticker || size <= 0 || !QCoreApplication::instance())
        return;
    PictureStore& store = pictureStore();
    const QString key = pictureKey(id, size);
    {
        const QMutexLocker locker(&store.lock);
        // The check and the insert share one lock, so two callers can't both queue the same key.
        if (store.pictures.contains(key) || store.preparing.contains(key))
            return;
        store.preparing.insert(key);
        if (!store.waitAtExit) {
            store.waitAtExit = true;
            qAddPostRoutine(finishPreparing);
        }
    }
    // The asset path is worked out here, on the calling thread, and handed over as a copy.
    // `sticker` is captured as a bare pointer, so its entry must outlive the task.
    store.worker.start([sticker, id, size, key, file = screenAssetPath(stickerAsset(id))] {
        const QImage picture = drawPicture(*sticker, id, size, file);
        PictureStore& store = pictureStore();
        const QMutexLocker locker(&store.lock);
        // Both changes happen under one lock, so nobody can find the key in neither set and queue
        // it again.
        store.preparing.remove(key);
        store.keep(key, picture);
    });
}

void paintSticker(QPainter& painter, const QRect& rect, const QString& id, const QString& fallback) {
    const int side = qMin(rect.width(), rect.height());
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The picture is requested in device pixels to stay sharp: a side of 48 at a ratio of 1.5 asks
    // for 72. A picture prepared ahead is found only if it was requested at this same rounded
    // size; otherwise it is drawn here, during painting.
    const QImage picture = stickerPicture(id, qRound(side * ratio));
    if (!picture.isNull()) {
        const QRect target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture);
        painter.restore();
        return;
    }
    // Reached for an unknown id and also for an empty rectangle. The text keeps the painter's
    // current pen, so its colour is up to the caller.
    painter.save();
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextWordWrap, fallback);
    painter.restore();
}

StickerImage::StickerImage(QString id, QString fallback, QWidget* parent)
    : QWidget(parent), id_(std::move(id)), fallback_(std::move(fallback)) {
    const ChatSticker* sticker = findChatSticker(id_);
    setAccessibleName(sticker ? QString::fromUtf8(sticker->label) : fallback_);
    // The size is fixed once, from the id given here.
    setFixedSize(sizeHint());
}

// An unknown sticker shows only its fallback text, so it takes half the height.
QSize StickerImage::sizeHint() const { return known() ? QSize(kSize, kSize) : QSize(kSize, kSize / 2); }

void StickerImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Matters only for the fallback text, which then follows the palette; a sticker picture brings
    // its own colours.
    painter.setPen(palette().color(QPalette::WindowText));
    paintSticker(painter, rect(), id_, fallback_);
}

} // namespace vl
