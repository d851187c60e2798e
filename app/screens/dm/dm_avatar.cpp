/*
 * Draws a member's round avatar from a picture or, without one, from the first letter of the name.
 * Two routes share paintDmAvatar: a DmAvatar widget that loads its own picture, and
 * DmAvatarImages, which keeps pictures by address for code that paints avatars itself. Both get
 * bytes through AuthImageCache and go without a picture until the fetch has finished. A picture
 * that arrives later triggers a repaint in the widget and the changed callback in DmAvatarImages.
 */
#include "app/screens/dm/dm_avatar.h"

#include "app/api/file_api.h"
#include "app/images/auth_image.h"
#include "kit/state/provider_container.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace vl {

namespace {

const QColor kAvatarBackground(0xE0, 0xF2, 0xFE);
const QColor kAvatarForeground(0x0E, 0xA5, 0xE9);

// Only paths on the API service are fetched with the member's authorization.
bool fetchable(const std::optional<QString>& address) { return address && address->startsWith(QLatin1Char('/')); }

class DmAvatar final : public QWidget {
public:
    DmAvatar(kit::ProviderContainer& container, QString name, const std::optional<QString>& image, int size,
             QWidget* parent)
        : QWidget(parent), name_(std::move(name)) {
        setFixedSize(size, size);
        setAccessibleName(name_);
        if (fetchable(image)) {
            fetch_ = AuthImageCache::instance().bytesOf(container.read(fileApiProvider), *image);
            if (fetch_->state() == AuthImageFetch::State::Pending)
                connect(fetch_.get(), &AuthImageFetch::finished, this, [this] { take(); });
            // Picks up a fetch that had already finished; while it is pending this only asks for a
            // repaint.
            take();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintDmAvatar(painter, rect(), name_, image_.isNull() ? nullptr : &image_);
    }

private:
    void take() {
        // A failed fetch, empty bytes or undecodable data leave image_ null, so paintEvent keeps
        // drawing the initial.
        if (fetch_ && fetch_->state() == AuthImageFetch::State::Done && !fetch_->bytes().isEmpty())
            image_ = QImage::fromData(fetch_->bytes());
        update();
    }

    QString name_;
    std::shared_ptr<AuthImageFetch> fetch_;
    QImage image_;
};

} // namespace

QString dmAvatarInitial(const QString& name) {
    // " anna " gives "A"; a blank name gives "?".
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("?") : trimmed.left(1).toUpper();
}

QWidget* makeDmAvatar(kit::ProviderContainer& container, const QString& name, const std::optional<QString>& image,
                      int size, QWidget* parent) {
    return new DmAvatar(container, name, image, size, parent);
}

void paintDmAvatar(QPainter& painter, const QRect& box, const QString& name, const QImage* image) {
    // The clip, font and pen set below must not leak into the caller's later painting.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(box));
    painter.setClipPath(circle);
    painter.fillRect(box, kAvatarBackground);
    if (image && !image->isNull()) {
        // Scales in device pixels to stay sharp on dense screens, covering the box and cropping
        // the overhang evenly. A 200x100 picture in a 40x40 box at ratio 2 becomes 160x80, and
        // source takes the 80x80 part starting at x = 40.
        const QImage scaled = image->scaled(box.size() * painter.device()->devicePixelRatioF(),
                                            Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QRectF source((scaled.width() - box.width() * painter.device()->devicePixelRatioF()) / 2,
                            (scaled.height() - box.height() * painter.device()->devicePixelRatioF()) / 2,
                            box.width() * painter.device()->devicePixelRatioF(),
                            box.height() * painter.device()->devicePixelRatioF());
        painter.drawImage(QRectF(box), scaled, source);
    } else {
        QFont font = painter.font();
        // A 40 px box gives 16 px text; the floor of 1 matters for tiny boxes, as setPixelSize
        // needs a positive size.
        font.setPixelSize(std::max(1, int(box.height() * 0.4)));
        font.setWeight(QFont::Bold);
        painter.setFont(font);
        painter.setPen(kAvatarForeground);
        painter.drawText(box, Qt::AlignCenter, dmAvatarInitial(name));
    }
    painter.restore();
}

struct DmAvatarImages::State {
    // Not owned: imageFor reads it at each new fetch, so the container must outlive this object.
    kit::ProviderContainer* container = nullptr;
    std::function<void()> changed;
    QHash<QString, std::shared_ptr<AuthImageFetch>> fetches;
    QHash<QString, QImage> images;
    // Declared last, so destroyed first: pending finished connections are cut before the hashes
    // go.
    QObject context;
};

DmAvatarImages::DmAvatarImages(kit::ProviderContainer& container, std::function<void()> changed)
    : state_(std::make_shared<State>()) {
    state_->container = &container;
    state_->changed = std::move(changed);
}

DmAvatarImages::~DmAvatarImages() = default;

// The result points into the images hash, where a later insertion may move it, so use it before
// the next call.
const QImage* DmAvatarImages::imageFor(const std::optional<QString>& address) {
    if (!fetchable(address))
        return nullptr;
    const QString uri = *address;
    if (auto found = state_->images.find(uri); found != state_->images.end())
        return found->isNull() ? nullptr : &*found;
    // Still pending: repeated paints must not start or connect the same fetch again.
    if (state_->fetches.contains(uri))
        return nullptr;
    auto fetch = AuthImageCache::instance().bytesOf(state_->container->read(fileApiProvider), uri);
    state_->fetches.insert(uri, fetch);
    // A strong pointer would form a cycle, since State holds the fetch whose connection holds this
    // lambda.
    std::weak_ptr<State> weak = state_;
    auto take = [weak, uri, fetch] {
        auto state = weak.lock();
        if (!state || fetch->state() == AuthImageFetch::State::Pending)
            return;
        // A failure is stored as a null image, so the address is not fetched again by this object.
        state->images.insert(
            uri, fetch->state() == AuthImageFetch::State::Done ? QImage::fromData(fetch->bytes()) : QImage());
        if (state->changed)
            state->changed();
    };
    if (fetch->state() == AuthImageFetch::State::Pending)
        QObject::connect(fetch.get(), &AuthImageFetch::finished, &state_->context, take);
    else
        take();
    // Looks again because take may just have stored the picture, in which case changed has already
    // run inside this call.
    auto found = state_->images.find(uri);
    return found != state_->images.end() && !found->isNull() ? &*found : nullptr;
}

} // namespace vl
