#include "app/screens/dm/widgets/chat_file_image.h"

#include "app/chat/chat_files.h"
#include "app/images/chat_image_api.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/icon_font.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace vl {

QCoro::Task<std::shared_ptr<AuthImageFetch>> fetchChatFileImage(kit::ProviderContainer& container, QString fileId,
                                                                bool thumbnail) {
    std::shared_ptr<AuthImageFetch> none;
    try {
        auto cache = container.read(chatFileUrlCacheProvider);
        auto api = container.read(chatImageApiProvider);
        auto resolving = cache->resolve(fileId, false, thumbnail);
        const QString url = co_await std::move(resolving);
        auto fetch = AuthImageCache::instance().bytesOf(api, url);
        co_return fetch;
    } catch (const std::exception& error) {
        qWarning("[chat_files] image address failed: %s", error.what());
    }
    co_return none;
}

ChatFileImage::ChatFileImage(kit::ProviderContainer& container, QString fileId, bool thumbnail,
                             std::optional<int> width, std::optional<int> height, ImageFit fit,
                             std::optional<int> radius, QWidget* parent)
    : QWidget(parent),
      container_(container),
      fileId_(std::move(fileId)),
      thumbnail_(thumbnail),
      width_(width),
      height_(height),
      fit_(fit),
      radius_(radius) {
    setObjectName(QStringLiteral("chat_file_image"));
    if (width_ && height_)
        setFixedSize(*width_, *height_);
}

ChatFileImage::~ChatFileImage() { guard_.revoke(); }

QSize ChatFileImage::sizeHint() const { return {width_.value_or(200), height_.value_or(200)}; }

void ChatFileImage::setFile(const QString& fileId, bool thumbnail) {
    if (fileId == fileId_ && thumbnail == thumbnail_)
        return;
    fileId_ = fileId;
    thumbnail_ = thumbnail;
    started_ = false;
    if (isVisible())
        start();
}

void ChatFileImage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!started_)
        start();
}

void ChatFileImage::start() {
    started_ = true;
    const std::uint64_t generation = ++generation_;
    face_ = Face::Pending;
    image_ = QImage();
    fetch_.reset();
    update();
    kit::startDetached("chat_files",
                       [](ChatFileImage* self, kit::LifeToken alive, kit::ProviderContainer& container, QString fileId,
                          bool thumbnail, std::uint64_t generation) -> QCoro::Task<> {
                           auto fetching = fetchChatFileImage(container, fileId, thumbnail);
                           auto fetch = co_await std::move(fetching);
                           if (!alive || self->generation_ != generation)
                               co_return;
                           if (!fetch) {
                               self->face_ = Face::Broken;
                               self->update();
                               co_return;
                           }
                           self->fetch_ = fetch;
                           auto take = [self, fetch, generation] {
                               if (self->generation_ != generation)
                                   return;
                               const QImage image = fetch->state() == AuthImageFetch::State::Done
                                                        ? QImage::fromData(fetch->bytes())
                                                        : QImage();
                               self->image_ = image;
                               self->face_ = image.isNull() ? Face::Broken : Face::Image;
                               self->update();
                           };
                           if (fetch->state() == AuthImageFetch::State::Pending)
                               QObject::connect(fetch.get(), &AuthImageFetch::finished, self, take);
                           else
                               take();
                       }(this, guard_.token(), container_, fileId_, thumbnail_, generation));
}

void ChatFileImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto& theme = kit::theme::ThemeManager::instance().current();
    const QRectF box = rect();
    if (radius_) {
        QPainterPath clip;
        clip.addRoundedRect(box, *radius_, *radius_);
        painter.setClipPath(clip);
    }
    if (face_ == Face::Image) {
        const Qt::AspectRatioMode mode = fit_ == ImageFit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio;
        const QSizeF scaled = QSizeF(image_.size()).scaled(box.size(), mode);
        painter.drawImage(QRectF(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                                 scaled.width(), scaled.height()),
                          image_);
        return;
    }
    painter.fillRect(box, QColor::fromRgba(theme.colors.surfaceContainerHighest));
    const QPointF c = box.center();
    if (face_ == Face::Broken) {
        const QPixmap icon = kit::ui::IconFont::instance().pixmap(QStringLiteral("image-off"), 24,
                                                                  QColor::fromRgba(theme.colors.outline));
        painter.drawPixmap(QPointF(c.x() - 12, c.y() - 12), icon);
        return;
    }
    // A small ring (stroke 2) while the address or the bytes load.
    painter.setPen(QPen(QColor::fromRgba(theme.colors.primary), 2));
    painter.drawArc(QRectF(c.x() - 9, c.y() - 9, 18, 18), 90 * 16, 270 * 16);
}

} // namespace vl
