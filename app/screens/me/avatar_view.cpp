#include "app/screens/me/avatar_view.h"

#include "app/config/app_config.h"
#include "kit/http/outside_fetch.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QtMath>

namespace vl {

namespace {

constexpr qint64 kMaxImageBytes = 8 * 1024 * 1024;

// One for every avatar: many show at once and share its connections.
kit::http::OutsideFetcher& fetcher() {
    static kit::http::OutsideFetcher shared(QCoreApplication::instance());
    return shared;
}

// The service may answer with a path on its own origin; only http(s) addresses are fetched.
QUrl resolve(const QString& address) {
    QUrl url(address);
    if (url.isRelative())
        url = QUrl(apiBaseUrl()).resolved(url);
    const QString scheme = url.scheme().toLower();
    return scheme == QStringLiteral("http") || scheme == QStringLiteral("https") ? url : QUrl();
}

} // namespace

AvatarView::AvatarView(int diameter, QWidget* parent)
    : QWidget(parent),
      diameter_(diameter),
      shown_(std::make_unique<ScaledPicture>()),
      incoming_(std::make_unique<ScaledPicture>()) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
    setProperty("initial", QString());
    setProperty("showingImage", false);
    for (ScaledPicture* picture : {shown_.get(), incoming_.get()})
        connect(picture, &ScaledPicture::changed, this, [this, picture] { settle(picture); });
}

bool AvatarView::showingImage() const { return shown_->hasBytes() && !shown_->refused() && shown_->size().isValid(); }

QSize AvatarView::box() const {
    const int side = qCeil(diameter_ * devicePixelRatioF());
    return {side, side};
}

void AvatarView::settle(ScaledPicture* picture) {
    if (picture == incoming_.get()) {
        if (incoming_->refused()) {
            // Past the pixel bound or unreadable: the initial, as for a failed load.
            shown_->setBytes({});
        } else if (incoming_->decoded()) {
            std::swap(shown_, incoming_);
        }
        incoming_->setBytes({});
    }
    // Otherwise the picture drawn came back after the budget let it go.
    setProperty("showingImage", showingImage());
    update();
}

void AvatarView::clear() {
    incoming_->setBytes({});
    shown_->setBytes({});
    setProperty("showingImage", false);
    update();
}

AvatarView::~AvatarView() {
    if (reply_)
        reply_->abort();
}

void AvatarView::setInitial(const QString& initial) {
    initial_ = initial;
    setProperty("initial", initial);
    update();
}

void AvatarView::setImageUrl(const std::optional<QString>& url) {
    const QString next = url.value_or(QString());
    if (next == url_)
        return;
    url_ = next;
    if (reply_) {
        reply_->abort();
        reply_ = nullptr;
    }
    if (url_.isEmpty()) {
        clear();
        return;
    }
    fetch(url_);
}

void AvatarView::fetch(const QString& address) {
    const QUrl url = resolve(address);
    if (!url.isValid()) {
        clear();
        return;
    }
    auto* reply = fetcher().get(QNetworkRequest(url), kit::http::OutsideFetcher::Redirects::NoLessSafe, kMaxImageBytes);
    reply_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply != reply_)
            return;
        reply_ = nullptr;
        const QByteArray bytes = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
        if (bytes.isEmpty()) {
            // A failed load shows the initial rather than a picture that is no longer the member's.
            clear();
            return;
        }
        incoming_->setBytes(bytes);
        incoming_->show(box(), Qt::KeepAspectRatioByExpanding, this);
    });
}

void AvatarView::setColors(const QColor& background, const QColor& ink, int fontPixelSize, int fontWeight) {
    background_ = background;
    ink_ = ink;
    fontPixelSize_ = fontPixelSize;
    fontWeight_ = fontWeight;
    update();
}

void AvatarView::setRing(const QColor& ring, int width) {
    ring_ = ring;
    ringWidth_ = width;
    update();
}

void AvatarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF outer(0, 0, diameter_, diameter_);
    if (ringWidth_ > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(ring_);
        p.drawEllipse(outer);
    }
    const QRectF circle = outer.adjusted(ringWidth_, ringWidth_, -ringWidth_, -ringWidth_);
    p.setPen(Qt::NoPen);
    p.setBrush(background_);
    p.drawEllipse(circle);
    // Read from the picture when painted rather than copied: an image the budget lets go is freed, and comes
    // back once asked for again here.
    shown_->show(box(), Qt::KeepAspectRatioByExpanding, this);
    const QImage& picture = shown_->image();
    if (!picture.isNull()) {
        QPainterPath clip;
        clip.addEllipse(circle);
        p.setClipPath(clip);
        const QSizeF size = QSizeF(picture.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(circle.center().x() - size.width() / 2, circle.center().y() - size.height() / 2,
                            size.width(), size.height());
        p.drawImage(target, picture);
        return;
    }
    if (showingImage())
        return; // coming back: the initial would flash
    QFont font = p.font();
    font.setPixelSize(fontPixelSize_);
    font.setWeight(static_cast<QFont::Weight>(fontWeight_));
    p.setFont(font);
    p.setPen(ink_);
    p.drawText(circle, Qt::AlignCenter, initial_);
}

} // namespace vl
