/*
 * Draws a member's picture as a circle, or the initial of the name while there is no image, for
 * painted lists and for a widget alike. Both ways start at `fetchAvatarImage` and end in
 * `paintUserAvatar`. `AvatarImages` decodes the fetched bytes itself and holds the results by
 * address up to its bounds, moving each address from `fetches_` to `images_`. `UserAvatar` holds
 * no image: it asks the picture shared through its fetch for a size and reads it back at each
 * paint.
 */
#include "app/images/user_avatar.h"

#include "app/images/chat_image_api.h"
#include "app/images/kept_image.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"

#include <QGuiApplication>
#include <QtMath>
#include <QPainter>
#include <QPainterPath>

namespace vl {

QString avatarInitial(const QString& name) {
    if (name.isEmpty())
        return QStringLiteral("?");
    // One user-perceived character: a surrogate pair stays whole.
    const int length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    // The cut comes before the change of case, so the result can be longer than one character: "ß"
    // gives "SS".
    return name.left(length).toUpper();
}

void paintUserAvatar(QPainter& painter, const QRectF& rect, const QString& name, const QImage& image,
                     std::optional<QColor> background, std::optional<QColor> foreground) {
    const qreal side = qMin(rect.width(), rect.height());
    // Centred in `rect`: one of 60 by 40 at the origin gives a circle 40 wide from x = 10 to x =
    // 50.
    const QRectF circle(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    // The hints, clip, font and pen set below last until the restore, so a delegate's painter
    // comes back as it was.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.setClipPath(clip);
    // Filled under an image too, so the colour shows through its transparent parts.
    painter.fillRect(circle, background.value_or(QColor::fromRgba(kAvatarBackground)));
    if (!image.isNull()) {
        // Cover: the shorter side fills the circle, the rest is cut.
        const QSizeF scaled = QSizeF(image.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        // An image of 200 by 100 in a circle of 40 is scaled to 80 by 40 and starts 20 left of the
        // circle; the clip cuts 20 from each side.
        const QRectF target(circle.center().x() - scaled.width() / 2, circle.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        painter.drawImage(target, image);
    } else {
        QFont font = painter.font();
        // A side of 40 gives 16 pixels; the floor of 1 is there because Qt takes no pixel size of
        // zero.
        font.setPixelSize(qMax(1, qRound(side * 0.4)));
        font.setWeight(QFont::Bold);
        painter.setFont(font);
        painter.setPen(foreground.value_or(QColor::fromRgba(kAvatarForeground)));
        painter.drawText(circle, Qt::AlignCenter, avatarInitial(name));
    }
    painter.restore();
}

std::shared_ptr<AuthImageFetch> fetchAvatarImage(kit::ProviderContainer& container, const QString& address) {
    if (address.isEmpty())
        return nullptr;
    return AuthImageCache::instance().bytesOf(container.read(chatImageApiProvider), address);
}

AvatarImages::AvatarImages(kit::ProviderContainer& container, int side, QObject* parent)
    : QObject(parent), container_(container), side_(side) {}

QImage AvatarImages::imageFor(const std::optional<QString>& address) {
    if (!address || address->isEmpty())
        return {};
    // A null image held for a failed address is found here as well, so that address is not fetched
    // again at every paint.
    if (auto found = images_.find(*address); found != images_.end()) {
        // Splicing moves the list node itself, so the iterator in `place` stays valid.
        recent_.splice(recent_.end(), recent_, found->place);
        return found->image;
    }
    // The entry stays until the decode has ended, not just the fetch, so repaints meanwhile start
    // no second one.
    if (fetches_.contains(*address))
        return {};
    auto fetch = fetchAvatarImage(container_, *address);
    if (!fetch)
        return {};
    const QString uri = *address;
    fetches_.insert(uri, fetch);
    // A fetch already over is settled at once, so `arrived` can fire before this call returns,
    // while the view is still painting.
    if (fetch->state() == AuthImageFetch::State::Pending)
        connect(fetch.get(), &AuthImageFetch::finished, this, [this, uri, fetch] { settle(uri, fetch); });
    else
        settle(uri, fetch);
    return {};
}

void AvatarImages::settle(const QString& uri, const std::shared_ptr<AuthImageFetch>& fetch) {
    if (fetch->state() == AuthImageFetch::State::Done && !fetch->bytes().isEmpty()) {
        kit::startDetached("images", decode(uri, fetch->bytes()));
        return;
    }
    // A failed fetch or an empty answer stays a null image, which paints the initial.
    keep(uri, QImage());
    fetches_.remove(uri);
    emit arrived();
}

// The address and bytes are taken by value, since the coroutine can outlive the call that started
// it.
QCoro::Task<void> AvatarImages::decode(QString uri, QByteArray bytes) {
    const kit::LifeToken alive = guard_.token();
    // In device pixels, rounded up: a side of 25 at a ratio of 1.25 gives 32. The application's
    // ratio is the highest of its screens.
    const int side = qCeil(side_ * qGuiApp->devicePixelRatio());
    auto decoding = decodeImage(std::move(bytes), QSize(side, side), Qt::KeepAspectRatioByExpanding, alive);
    const DecodedImage decoded = co_await std::move(decoding);
    // The object may have gone during the wait, so no member is touched before this check.
    if (!alive)
        co_return;
    if (decoded.unanswered) { // its worker failed: the initial is painted, and the next paint asks again
        fetches_.remove(uri);
        co_return;
    }
    // Past the pixel bound or unreadable: null, and the initial is painted.
    keep(uri, decoded.image);
    fetches_.remove(uri);
    emit arrived();
}

// Keeps three things in step: `images_` and `recent_` have the same addresses, and `heldBytes_` is
// the sum of the entries' bytes. An older entry for the address is taken out first, so its bytes
// are not counted twice.
void AvatarImages::keep(const QString& uri, QImage image) {
    if (auto old = images_.find(uri); old != images_.end()) {
        heldBytes_ -= old->bytes;
        recent_.erase(old->place);
        images_.erase(old);
    }
    Held held;
    held.image = withoutText(std::move(image));
    held.bytes = keptBytes(held.image);
    held.place = recent_.insert(recent_.end(), uri);
    heldBytes_ += held.bytes;
    images_.insert(uri, std::move(held));
    // The one just in stays, whatever its size: it is at most one circle.
    while ((images_.size() > kMaxImages || heldBytes_ > kMaxBytes) && recent_.front() != uri) {
        // The entry is looked up through the front of `recent_`, so the list is popped last.
        const auto gone = images_.find(recent_.front());
        heldBytes_ -= gone->bytes;
        images_.erase(gone);
        recent_.pop_front();
    }
}

UserAvatar::UserAvatar(kit::ProviderContainer& container, QString name, std::optional<QString> imageUrl, int size,
                       std::optional<QColor> background, std::optional<QColor> foreground, QWidget* parent)
    : QWidget(parent),
      container_(container),
      name_(std::move(name)),
      imageUrl_(std::move(imageUrl)),
      size_(size),
      background_(background),
      foreground_(foreground) {
    setFixedSize(size_, size_);
    setAccessibleName(name_);
}

void UserAvatar::setName(const QString& name) {
    if (name == name_)
        return;
    name_ = name;
    setAccessibleName(name_);
    update();
}

void UserAvatar::setImageUrl(const std::optional<QString>& imageUrl) {
    if (imageUrl == imageUrl_)
        return;
    imageUrl_ = imageUrl;
    failed_ = false;
    // The old fetch has to go before a new one starts: `startFetch` overwrites both connections,
    // and a hidden widget relies on the null `fetch_` to start in `showEvent`.
    dropFetch();
    if (isVisible())
        startFetch();
    update();
}

void UserAvatar::setColors(std::optional<QColor> background, std::optional<QColor> foreground) {
    background_ = background;
    foreground_ = foreground;
    update();
}

void UserAvatar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Showing again keeps the fetch it has, a failed one included; only a new address replaces it.
    if (!fetch_)
        startFetch();
}

void UserAvatar::dropFetch() {
    // The fetch is shared and may live on elsewhere, so letting go of it would not by itself stop
    // its signals.
    disconnect(fetchConnection_);
    disconnect(pictureConnection_);
    fetch_.reset();
}

void UserAvatar::startFetch() {
    if (!imageUrl_ || imageUrl_->isEmpty())
        return;
    fetch_ = fetchAvatarImage(container_, *imageUrl_);
    if (!fetch_)
        return;
    // The picture is shared with every avatar of the address and decoded at the largest of them.
    pictureConnection_ = connect(&fetch_->picture(), &ScaledPicture::changed, this, &UserAvatar::take);
    if (fetch_->state() == AuthImageFetch::State::Pending)
        fetchConnection_ = connect(fetch_.get(), &AuthImageFetch::finished, this, &UserAvatar::take);
    else
        take();
}

// Runs for the end of the fetch and for each change of the shared picture, so `failed_` is worked
// out afresh each time.
void UserAvatar::take() {
    if (!fetch_ || fetch_->state() == AuthImageFetch::State::Pending)
        return;
    failed_ =
        fetch_->state() == AuthImageFetch::State::Failed || fetch_->bytes().isEmpty() || fetch_->picture().refused();
    showPicture();
    update();
}

void UserAvatar::showPicture() {
    if (!fetch_ || fetch_->state() != AuthImageFetch::State::Done || failed_)
        return;
    // The widget's own ratio counts here: a size of 40 at 1.5 asks for 60 device pixels.
    const int side = qCeil(size_ * devicePixelRatioF());
    fetch_->picture().show(QSize(side, side), Qt::KeepAspectRatioByExpanding, this);
}

bool UserAvatar::showsImage() const { return !failed_ && !shownImage().isNull(); }

QImage UserAvatar::shownImage() const {
    // Read from the shared picture when painted rather than copied: an image the picture lets go is freed.
    if (!fetch_ || failed_ || fetch_->state() != AuthImageFetch::State::Done)
        return {};
    return fetch_->picture().image();
}

void UserAvatar::paintEvent(QPaintEvent*) {
    // Painted, so shown: the picture stays among those held, or is decoded again if its image went.
    showPicture();
    QPainter painter(this);
    paintUserAvatar(painter, QRectF(0, 0, size_, size_), name_, shownImage(), background_, foreground_);
}

} // namespace vl
