/*
 * Fetches chat file images through the shared image cache and paints them in a widget. The widget
 * attaches to a fetch when first shown; the fetch resolves the signed address and reads the bytes.
 * When they are in, the widget asks for a picture decoded at its current size, and face() turns
 * the combined state of fetch and decoding into what paintEvent draws. Showing, resizing, painting
 * and a change in the fetch all lead back to askPicture().
 */
#include "app/screens/dm/widgets/chat_file_image.h"

#include "app/chat/chat_files.h"
#include "app/chat/chat_media_format.h"
#include "app/chat/link_preview/link_preview_page.h"
#include "kit/http/outside_fetch.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/icon_font.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <stdexcept>

namespace vl {

namespace {

// Prefix of the cache keys, which read prefix, file id, then ":t" for the thumbnail or ":f" for
// the file itself.
const QString kChatFileKey = QStringLiteral("vl-chat-file:");

// Chat files by message id: the signed address first, then a plain GET of it (http and https only).
class ChatFileImageApi final : public FileApi {
public:
    explicit ChatFileImageApi(std::shared_ptr<ChatFileUrlCache> urls) : urls_(std::move(urls)) {}
    QCoro::Task<QByteArray> imageBytes(QString uri) override {
        // Undoes the key built in fetchChatFileImage: "vl-chat-file:42:t" loses its prefix, and
        // "42:t" splits into the id "42" and the thumbnail mark "t". The id must therefore hold no
        // colon.
        const QStringList parts = uri.mid(kChatFileKey.size()).split(QLatin1Char(':'));
        const QString id = parts.value(0);
        const bool thumbnail = parts.value(1) == QLatin1String("t");
        // A copy in the coroutine's own frame keeps the address cache alive across the await, even
        // if this object is released first.
        auto urls = urls_;
        auto resolving = urls->resolve(id, false, thumbnail);
        const QString address = co_await std::move(resolving);
        const QUrl url(address);
        if (!isPreviewImageAddress(url))
            throw std::runtime_error("chat file address is not http or https");
        // The UI thread's one fetcher for the whole run, as the image cache outlives any view.
        static kit::http::OutsideFetcher* fetcher = new kit::http::OutsideFetcher(qApp);
        QNetworkRequest request(url);
        request.setMaximumRedirectsAllowed(3);
        // The storage host may differ from the signer's, so only the scheme is held. No file a member can send
        // is larger than the cap, so an answer past it is not one of theirs.
        QNetworkReply* reply =
            fetcher->get(request, kit::http::OutsideFetcher::Redirects::SameScheme, kMaxChatFileBytes);
        if (!reply)
            throw std::runtime_error("chat file address is not http or https");
        co_await reply;
        // deleteLater() waits for the event loop, so the error and the body can still be read
        // below, and the reply is released on the throwing path too.
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError)
            throw std::runtime_error(reply->errorString().toStdString());
        co_return reply->readAll();
    }

private:
    std::shared_ptr<ChatFileUrlCache> urls_;
};

} // namespace

std::shared_ptr<AuthImageFetch> fetchChatFileImage(kit::ProviderContainer& container, const QString& fileId,
                                                   bool thumbnail) {
    // The last part keeps the thumbnail and the full file apart as two keys, and tells
    // imageBytes() which of them to resolve.
    const QString key = kChatFileKey + fileId + (thumbnail ? QStringLiteral(":t") : QStringLiteral(":f"));
    return AuthImageCache::instance().bytesOf(
        std::make_shared<ChatFileImageApi>(container.read(chatFileUrlCacheProvider)), key);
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
    // Only a complete size is fixed. With one side or none given, the layout or the owner decides,
    // and sizeHint() offers 200 for a missing side.
    if (width_ && height_)
        setFixedSize(*width_, *height_);
    connect(&held_, &FetchedPicture::changed, this, &ChatFileImage::take);
}

ChatFileImage::~ChatFileImage() = default;

QSize ChatFileImage::sizeHint() const { return {width_.value_or(200), height_.value_or(200)}; }

// Switches the widget to another file, or between thumbnail and full image; the same pair again is
// ignored. A hidden widget only clears started_, so the fetch waits for the next showEvent().
void ChatFileImage::setFile(const QString& fileId, bool thumbnail) {
    if (fileId == fileId_ && thumbnail == thumbnail_)
        return;
    fileId_ = fileId;
    thumbnail_ = thumbnail;
    started_ = false;
    if (isVisible())
        start();
}

void ChatFileImage::setZooms() { held_.setZooms(); }

void ChatFileImage::showEvent(QShowEvent* event) {
    // The first show, or the first after setFile() on a hidden widget, starts the fetch. Later
    // shows keep it and only ask for the picture again, as askPicture() does nothing while hidden.
    QWidget::showEvent(event);
    if (!started_)
        start();
    else
        askPicture();
}

void ChatFileImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    askPicture();
}

void ChatFileImage::start() {
    started_ = true;
    held_.attach(fetchChatFileImage(container_, fileId_, thumbnail_));
}

ScaledPicture* ChatFileImage::picture() const { return held_.picture(); }

const QImage& ChatFileImage::image() const {
    // Static because the method returns a reference, which must stay valid after the call when
    // there is no fetch yet.
    static const QImage none;
    return held_.fetch() ? picture()->image() : none;
}

void ChatFileImage::take() {
    askPicture();
    update();
}

// Asks for decoding only when the bytes are in and the widget is visible. Every event that can
// change one of these, or the size, calls it, so whichever condition is met last sets it off.
void ChatFileImage::askPicture() {
    if (!held_.fetch() || !isVisible() || held_.fetch()->state() != AuthImageFetch::State::Done)
        return;
    // The size is in device pixels: a 200 by 200 widget at a ratio of 2 asks for 400 by 400, which
    // keeps the image sharp on dense screens.
    picture()->show(size() * devicePixelRatioF(),
                    fit_ == ImageFit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio, this);
}

// Works out the face from the fetch first, then from the decoding. Fetched bytes are not enough
// for Image: an empty body counts as broken, bytes not yet decoded as pending, and a picture the
// decoder refused as broken.
ChatFileImage::Face ChatFileImage::face() const {
    if (!held_.fetch())
        return Face::Pending;
    switch (held_.fetch()->state()) {
    case AuthImageFetch::State::Pending:
        return Face::Pending;
    case AuthImageFetch::State::Failed:
        return Face::Broken;
    case AuthImageFetch::State::Done:
        break;
    }
    if (held_.fetch()->bytes().isEmpty())
        return Face::Broken;
    if (!picture()->decoded())
        return Face::Pending;
    return picture()->refused() ? Face::Broken : Face::Image;
}

void ChatFileImage::paintEvent(QPaintEvent*) {
    // Painted, so shown: the picture stays among those held, or is decoded again if its image went.
    askPicture();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto& theme = kit::theme::ThemeManager::instance().current();
    const QRectF box = rect();
    // The clip is set before anything is drawn, so the placeholder boxes get the same rounded
    // corners as the image.
    if (radius_) {
        QPainterPath clip;
        clip.addRoundedRect(box, *radius_, *radius_);
        painter.setClipPath(clip);
    }
    const Face shown = face();
    if (shown == Face::Image) {
        const Qt::AspectRatioMode mode = fit_ == ImageFit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio;
        // Sized by the image's own proportions: a covering picture may hold only its centre.
        const QSizeF scaled = QSizeF(picture()->image().size()).scaled(box.size(), mode);
        // Centres the scaled image on the box. A 400 by 200 image in a 100 by 100 box becomes 200
        // by 100 when covering, drawn from x -50 with both sides cut off; when contained it
        // becomes 100 by 50, drawn from y 25.
        painter.drawImage(QRectF(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                                 scaled.width(), scaled.height()),
                          picture()->image());
        return;
    }
    painter.fillRect(box, QColor::fromRgba(theme.colors.surfaceContainerHighest));
    const QPointF c = box.center();
    if (shown == Face::Broken) {
        const QPixmap icon = kit::ui::IconFont::instance().pixmap(QStringLiteral("image-off"), 24,
                                                                  QColor::fromRgba(theme.colors.outline));
        painter.drawPixmap(QPointF(c.x() - 12, c.y() - 12), icon);
        return;
    }
    // A small ring (stroke 2) while the address or the bytes load.
    painter.setPen(QPen(QColor::fromRgba(theme.colors.primary), 2));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. This one
    // starts at twelve and runs 270 degrees, leaving the top right quarter open.
    painter.drawArc(QRectF(c.x() - 9, c.y() - 9, 18, 18), 90 * 16, 270 * 16);
}

} // namespace vl
