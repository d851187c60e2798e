#include "app/screens/page/widgets/media_views.h"

#include "app/api/file_api.h"
#include "app/config/app_config.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/screens/page/widgets/video_relay.h"
#include "app/screens/page/widgets/widget_style.h"
#include "app/storage/token_storage.h"
#include "app/theme/bind_style.h"
#include "app/theme/theme_colors.h"
#include "app/widgets/progress_ring.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

constexpr int kRadius = 14;

std::optional<QString> fileUriOf(const WidgetConfigDto& widget) {
    auto uri = design::text(widget.properties, "fileUri");
    if (!uri || uri->isEmpty())
        return std::nullopt;
    return uri;
}

QPainterPath rounded(const QRect& rect) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), kRadius, kRadius);
    return path;
}

// The centred notice and progress ring of an empty 16:9 area. No layout: the area's height follows its
// width, which a layout inside would hide from the page's column.
void addFace(QWidget* owner, QLabel*& text, ProgressRing*& ring) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    owner->setSizePolicy(policy);
    text = new QLabel(owner);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setProperty("textRole", "bodyMedium");
    ring = new ProgressRing(20, 2, owner);
    bindStyle(owner, [text, ring](const kit::theme::ThemeData& theme) {
        text->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                .arg(QColor::fromRgba(theme.colors.onSurfaceVariant).name()));
        ring->setColor(QColor::fromRgba(theme.colors.primary));
    });
}

} // namespace

// The share of a video's file that has arrived, as a thin bar along the picture's bottom edge.
class VideoDownloadStrip : public QWidget {
public:
    explicit VideoDownloadStrip(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("videoDownload"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const auto& colors = kit::theme::ThemeManager::instance().current().colors;
        painter.fillRect(rect(), QColor::fromRgba(colors.surfaceContainerHighest));
        const int percent = std::clamp(property("percent").toInt(), 0, 100);
        painter.fillRect(QRect(0, 0, width() * percent / 100, height()), QColor::fromRgba(colors.primary));
    }
};

namespace {

void placeFace(const QRect& area, QLabel* text, ProgressRing* ring) {
    text->setGeometry(area.adjusted(12, 12, -12, -12));
    const QSize ringSize = ring->sizeHint().isValid() ? ring->sizeHint() : QSize(20, 20);
    ring->setGeometry(QRect(area.center() - QPoint(ringSize.width() / 2, ringSize.height() / 2), ringSize));
}

} // namespace

const ColorMatrix& imageFilterMatrix(const QString& name) {
    static const ColorMatrix identity = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    static const ColorMatrix grayscale = {0.2126, 0.7152, 0.0722, 0, 0, 0.2126, 0.7152, 0.0722, 0, 0,
                                          0.2126, 0.7152, 0.0722, 0, 0, 0,      0,      0,      1, 0};
    static const ColorMatrix sepia = {0.6,  0.46, 0.11, 0, 0, 0.21, 0.81, 0.1, 0, 0,
                                      0.16, 0.32, 0.67, 0, 0, 0,    0,    0,   1, 0};
    static const ColorMatrix warm = {1.15, 0.05, 0, 0, 8, 0.03, 1.05, 0, 0, 4, 0, 0, 0.9, 0, -6, 0, 0, 0, 1, 0};
    static const ColorMatrix cool = {0.9, 0, 0, 0, -6, 0, 1.0, 0.05, 0, 2, 0, 0.05, 1.15, 0, 10, 0, 0, 0, 1, 0};
    if (name == QLatin1String("grayscale"))
        return grayscale;
    if (name == QLatin1String("sepia"))
        return sepia;
    if (name == QLatin1String("warm"))
        return warm;
    if (name == QLatin1String("cool"))
        return cool;
    return identity;
}

QImage applyColorMatrix(const QImage& image, const ColorMatrix& m) {
    if (m == imageFilterMatrix(QString()))
        return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    auto channel = [](double v) { return static_cast<int>(std::clamp(std::lround(v), 0L, 255L)); };
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            const double in[4] = {double(qRed(p)), double(qGreen(p)), double(qBlue(p)), double(qAlpha(p))};
            int o[4];
            for (int row = 0; row < 4; ++row) {
                const double* r = &m[static_cast<std::size_t>(row) * 5];
                o[row] = channel(r[0] * in[0] + r[1] * in[1] + r[2] * in[2] + r[3] * in[3] + r[4]);
            }
            line[x] = qRgba(o[0], o[1], o[2], o[3]);
        }
    }
    return out;
}

double imageOpacity(const WidgetConfigDto& widget) {
    const auto* value = design::find(widget.properties, "opacity");
    if (!value || !value->is_number())
        return 1;
    const double percent = value->to_number<double>();
    if (!std::isfinite(percent))
        return 1;
    return std::clamp(percent, 0.0, 100.0) / 100.0;
}

// ---- image

ImageDesignView::ImageDesignView(std::shared_ptr<FileApi> files, const WidgetConfigDto& widget, QWidget* parent)
    : QWidget(parent), files_(std::move(files)), widget_(widget), uri_(fileUriOf(widget)) {
    setObjectName(QStringLiteral("imageDesign"));
    addFace(this, text_, ring_);
    connect(&picture_, &ScaledPicture::changed, this, [this] {
        readLook();
        refresh();
    });
    readLook();
    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
}

ImageDesignView::Face ImageDesignView::face() const {
    switch (state_) {
    case State::None:
        return Face::NoImage;
    case State::Pending:
        return Face::Pending;
    case State::Failed:
        return Face::Failed;
    case State::Done:
        break;
    }
    // No bytes, or bytes that are no picture (or one past the pixel bound), cannot be loaded.
    if (!picture_.hasBytes() || picture_.refused())
        return Face::Failed;
    return picture_.decoded() ? Face::Image : Face::Pending;
}

void ImageDesignView::setWidget(const WidgetConfigDto& widget) {
    const auto uri = fileUriOf(widget);
    widget_ = widget;
    readLook();
    if (uri != uri_) {
        uri_ = uri;
        guard_.revoke();
        picture_.setBytes({});
        state_ = State::None;
        if (shown_)
            start();
    }
    askPicture(); // a fit that changed may need the picture larger
    refresh();
}

void ImageDesignView::readLook() {
    opacity_ = imageOpacity(widget_);
    cover_ = design::text(widget_.properties, "objectFit") != QStringLiteral("contain");
    const QString filter = design::text(widget_.properties, "imageFilter").value_or(QString());
    // Held by the picture, so that the budget counts it and lets it go with the image.
    if (!picture_.image().isNull())
        picture_.setViewCopy(applyColorMatrix(picture_.image(), imageFilterMatrix(filter)));
}

void ImageDesignView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shown_) {
        shown_ = true;
        start();
    }
    askPicture();
}

void ImageDesignView::start() {
    if (!uri_) {
        state_ = State::None;
    } else {
        state_ = State::Pending;
        kit::startDetached("pages", fetch(*uri_));
    }
    refresh();
}

QCoro::Task<void> ImageDesignView::fetch(QString uri) {
    const auto alive = guard_.token();
    std::shared_ptr<FileApi> api = files_;
    QByteArray bytes;
    bool ok = true;
    try {
        auto loading = api->imageBytes(uri);
        bytes = co_await std::move(loading);
    } catch (...) {
        ok = false;
    }
    if (!alive)
        co_return;
    state_ = ok ? State::Done : State::Failed;
    if (ok) {
        picture_.setBytes(bytes);
        askPicture();
    }
    readLook();
    refresh();
}

void ImageDesignView::askPicture() {
    if (!isVisible() || state_ != State::Done)
        return;
    const qreal ratio = devicePixelRatioF();
    // Until its proportions are known, the width alone: as wide as the widget is what the picture takes.
    const QSize box = picture_.size().isValid() ? size() * ratio : QSize(qRound(width() * ratio), 0);
    picture_.show(box, cover_ ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio, this);
}

int ImageDesignView::heightForWidth(int width) const {
    const QSize own = picture_.size();
    if (face() == Face::Image && own.width() > 0)
        return qMax(1, int(qint64(width) * own.height() / own.width()));
    return width * 9 / 16;
}

QSize ImageDesignView::sizeHint() const { return {320, heightForWidth(320)}; }

void ImageDesignView::refresh() {
    const Face shownFace = face();
    text_->setVisible(shownFace == Face::NoImage || shownFace == Face::Failed);
    ring_->setVisible(shownFace == Face::Pending);
    const auto& l10n = currentLocalizations();
    text_->setText(shownFace == Face::NoImage ? l10n.widgetNoImage() : l10n.widgetCouldntLoad());
    setAccessibleName(shownFace == Face::Image ? QString() : text_->text());
    updateGeometry();
    update();
}

void ImageDesignView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFace(rect(), text_, ring_);
    askPicture();
}

void ImageDesignView::paintEvent(QPaintEvent*) {
    // Painted, so shown: the picture stays among those held, or is decoded again if its image went (its
    // filtered copy went with it).
    askPicture();
    const Face shownFace = face();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(rounded(rect()));
    if (shownFace != Face::Image) {
        painter.fillRect(rect(), currentColor(&kit::theme::ColorScheme::surfaceContainerLow));
        return;
    }
    // Sized by the image's own proportions: a covering picture may hold only its centre.
    const QImage& shown = shownImage();
    QSizeF size = shown.size();
    size.scale(QSizeF(rect().size()), cover_ ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    QRectF target(QPointF(), size);
    target.moveCenter(QRectF(rect()).center());
    if (!cover_) {
        QPainterPath own;
        own.addRoundedRect(target, kRadius, kRadius);
        painter.setClipPath(own);
    }
    painter.setOpacity(opacity_);
    painter.drawImage(target, shown);
}

// ---- video

VideoDesignView::VideoDesignView(const WidgetConfigDto& widget, QWidget* parent) : QWidget(parent), widget_(widget) {
    setObjectName(QStringLiteral("videoDesign"));
    addFace(this, text_, ring_);
    strip_ = new VideoDownloadStrip(this);
    strip_->hide();
    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
    refresh();
}

VideoDesignView::~VideoDesignView() { release(); }

VideoDesignView::Face VideoDesignView::face() const {
    if (!fileUriOf(widget_))
        return Face::NoVideo;
    if (failed_)
        return Face::Failed;
    return ready_ ? Face::Playing : Face::Preparing;
}

void VideoDesignView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!started_) {
        started_ = true;
        open();
    }
}

void VideoDesignView::open() {
    // A later change of the configuration is not followed: the first file stays.
    if (const auto uri = fileUriOf(widget_))
        download(*uri);
    refresh();
}

namespace {

constexpr auto kVideoFilePrefix = "velmora-video-";

// Files of ours that a run which ended abruptly could not remove; a day old, no widget still plays them.
void sweepStaleVideoFiles() {
    static bool swept = false;
    if (swept)
        return;
    swept = true;
    const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    QDir folder(QDir::tempPath());
    const QFileInfoList stale =
        folder.entryInfoList({QString::fromLatin1(kVideoFilePrefix) + QLatin1Char('*')}, QDir::Files);
    for (const QFileInfo& file : stale)
        if (file.lastModified().toUTC() < dayAgo)
            QFile::remove(file.absoluteFilePath());
}

} // namespace

void VideoDesignView::download(const QString& uri) {
    const QUrl address(apiBaseUrl() + QStringLiteral("/api/file/image?uri=") +
                       QString::fromLatin1(QUrl::toPercentEncoding(uri)));
    QNetworkRequest request(address);
    if (const auto& token = TokenStorage::instance().accessToken())
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());

    sweepStaleVideoFiles();
    relay_ = std::make_unique<VideoRelay>(
        request, maxBytes_,
        QDir::tempPath() + QLatin1Char('/') + QString::fromLatin1(kVideoFilePrefix) + QStringLiteral("XXXXXX"));
    if (relay_->address().isEmpty()) {
        fail();
        return;
    }
    connect(relay_.get(), &VideoRelay::sizeKnown, this, [this](qint64 total) {
        total_ = total;
        refresh();
    });
    connect(relay_.get(), &VideoRelay::progress, this, [this](qint64 received) {
        received_ = received;
        if (!player_ && !failed_ && earlyStart_ && received_ >= kStartBytes)
            startPlayer();
        refresh();
    });
    connect(relay_.get(), &VideoRelay::earlyStart, this, [this] {
        earlyStart_ = true;
        if (!player_ && !failed_ && received_ >= kStartBytes)
            startPlayer();
    });
    connect(relay_.get(), &VideoRelay::tooLarge, this, [this] { tooLarge_ = true; });
    connect(relay_.get(), &VideoRelay::finished, this, [this](bool ok) {
        if (!ok) {
            // Nothing of a refused or broken download stays on disk; the relay goes once its signal returns.
            relay_.release()->deleteLater();
            fail();
            return;
        }
        total_ = received_;
        whole_ = true;
        if (!player_ && !failed_)
            startPlayer();
        else if (loopPending_)
            reopen();
        refresh();
    });
    refresh();
}

void VideoDesignView::startPlayer() {
    player_ = createMediaPlayback(this, true);
    if (!player_) {
        fail();
        return;
    }
    picture_ = player_->videoWidget();
    picture_->hide();
    streamed_ = !whole_;
    player_->onStatus = [this](MediaPlayback::Status status) {
        if (failed_)
            return;
        if (status == MediaPlayback::Status::Ready && !ready_)
            prepared();
        else if (status == MediaPlayback::Status::Ready && reopening_)
            reopened();
        else if (status == MediaPlayback::Status::Invalid && (!ready_ || reopening_))
            fail();
        else if (status == MediaPlayback::Status::Ended && ready_ && streamed_ &&
                 design::isOn(widget_.properties, "loop"))
            // The player's own loop needs a source it can seek in; a stream read while it downloaded is
            // not one, so the whole file is opened again.
            QTimer::singleShot(0, this, [this] {
                if (whole_)
                    reopen();
                else
                    loopPending_ = true;
            });
    };
    player_->onError = [this] {
        if (!ready_ || reopening_)
            fail();
    };
    player_->setSource(relay_->address());
    refresh();
}

void VideoDesignView::prepared() {
    ready_ = true;
    const bool loop = design::isOn(widget_.properties, "loop");
    player_->setLoops(loop && !streamed_ ? MediaPlayback::kInfinite : 1);
    player_->setVolume(design::isOn(widget_.properties, "muted") ? 0.0f : 1.0f);
    if (loop)
        player_->play();
    else
        player_->pause(); // shows the first picture without playing on
    refresh();
}

void VideoDesignView::reopen() {
    loopPending_ = false;
    if (!player_ || !relay_ || failed_ || reopening_)
        return;
    streamed_ = false;
    // Stopped first: a player that ended can still count as playing, and would not start the new source.
    // What that reports is of the old source; the new one's readiness is the one awaited.
    player_->stop();
    player_->setSource(QUrl());
    reopening_ = true;
    player_->setSource(relay_->address());
}

void VideoDesignView::reopened() {
    reopening_ = false;
    player_->setLoops(MediaPlayback::kInfinite);
    player_->play();
}

void VideoDesignView::fail() {
    failed_ = true;
    // A player that cannot play the file lets it go; often called from the player's own callback, so
    // the player and the download go once that has returned.
    if (player_ || relay_)
        QTimer::singleShot(0, this, [this] {
            dropPlayer();
            refresh();
        });
    refresh();
}

QString VideoDesignView::localFile() const { return relay_ ? relay_->bufferFile() : QString(); }

void VideoDesignView::release() { dropPlayer(); }

void VideoDesignView::dropPlayer() {
    // A player still opening reports its status as it goes, into a view that may be half gone.
    if (player_) {
        player_->onStatus = nullptr;
        player_->onError = nullptr;
    }
    // The relay serves the player for as long as it lives, but ends first the reads it may be waiting in.
    if (relay_)
        relay_->endReads();
    player_.reset();
    relay_.reset();
    picture_ = nullptr;
}

void VideoDesignView::refresh() {
    const Face shown = face();
    text_->setVisible(shown == Face::NoVideo || shown == Face::Failed);
    ring_->setVisible(shown == Face::Preparing);
    const auto& l10n = currentLocalizations();
    text_->setText(shown == Face::NoVideo ? l10n.widgetNoVideo()
                   : tooLarge_            ? l10n.widgetVideoTooLarge(QString::number(maxBytes_ / (1024 * 1024)))
                                          : l10n.widgetCouldntLoad());
    setAccessibleName(text_->isVisible() ? text_->text() : QString());
    if (picture_) {
        picture_->setGeometry(rect());
        picture_->setVisible(shown == Face::Playing);
    }
    // How much of the file has arrived, over the picture, until all of it is here.
    const bool downloading = !failed_ && total_ > 0 && received_ < total_;
    strip_->setVisible(downloading);
    if (downloading) {
        const int percent = static_cast<int>(received_ * 100 / total_);
        strip_->setProperty("percent", percent);
        strip_->setAccessibleName(l10n.widgetVideoDownloading(QString::number(percent)));
        strip_->setGeometry(0, height() - 4, width(), 4);
        strip_->raise();
        strip_->update();
    }
    update();
}

double VideoDesignView::downloadedFraction() const {
    if (total_ <= 0)
        return 0;
    return std::clamp(static_cast<double>(received_) / static_cast<double>(total_), 0.0, 1.0);
}

void VideoDesignView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFace(rect(), text_, ring_);
    if (picture_) {
        picture_->setGeometry(rect());
        picture_->setMask(QRegion(rounded(rect()).toFillPolygon().toPolygon()));
    }
}

void VideoDesignView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(rounded(rect()));
    painter.fillRect(rect(), currentColor(&kit::theme::ColorScheme::surfaceContainerLow));
}

} // namespace vl
