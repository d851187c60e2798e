/*
 * Builds the head of a company's sign-in page: a painted logo square above two centred labels that
 * follow language and theme. The constructor lays out the widgets, then asks logoUrl for an
 * address; without a usable one the logo counts as failed and no request starts. Otherwise
 * loadLogo runs a detached coroutine that downloads and decodes the picture, stores it in logo_
 * and emits logoSettled. The nested Logo widget reads logo_ at each paint, so update() is enough
 * to swap the glyph for the image. A life token, checked after each wait, keeps a late answer away
 * from a destroyed header.
 */
#include "app/screens/auth/tenant_header.h"

#include <stdexcept>

#include "app/images/image_decoder.h"
#include "app/images/kept_image.h"
#include "app/l10n/bind_text.h"
#include "app/screens/auth/auth_colors.h"
#include "app/theme/bind_style.h"
#include "kit/async/detached.h"
#include "kit/http/http_client.h"
#include "kit/http/uri_encoding.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"

#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>

#include <chrono>

namespace vl {

namespace {
constexpr char32_t kGridIcon = 0xE0FF;
constexpr int kLogoSide = 72;
// Room for the shadow on each side. The widest layer grows 12 px and sits 8 px lower, so it ends
// 12 + 8 = 20 px below the square; a smaller margin would cut it off at the widget's edge.
constexpr int kShadowMargin = 20;
} // namespace

// The rounded logo square with its coloured shadow; the grid glyph until (or unless) the image arrives.
class TenantHeader::Logo : public QWidget {
public:
    explicit Logo(TenantHeader* header) : QWidget(header), header_(header) {
        setObjectName(QStringLiteral("tenantLogo"));
        setFixedSize(kLogoSide + 2 * kShadowMargin, kLogoSide + 2 * kShadowMargin);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& colors = kit::theme::ThemeManager::instance().current().colors;
        const QColor primary = QColor::fromRgba(colors.primary);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setPen(Qt::NoPen);
        const QRectF square(kShadowMargin, kShadowMargin, kLogoSide, kLogoSide);
        // The 24 px blur 8 px below, approximated by widening translucent layers that add up to alpha 71.
        for (int i = 12; i >= 1; --i) {
            // Step i grows the square and its corner radius by i px, so the layers keep the same
            // rounded form. They overlap most near the square, which makes the shadow fade
            // outwards.
            QColor layer = primary;
            layer.setAlpha(6);
            QPainterPath path;
            path.addRoundedRect(square.translated(0, 8).adjusted(-i, -i, i, i), 18 + i, 18 + i);
            painter.fillPath(path, layer);
        }
        QPainterPath shape;
        shape.addRoundedRect(square, 18, 18);
        QLinearGradient fill(square.topLeft(), square.bottomRight());
        fill.setColorAt(0, primary);
        fill.setColorAt(1, QColor::fromRgba(colors.onPrimaryContainer));
        painter.fillPath(shape, fill);
        const QImage& image = header_->logo();
        if (!image.isNull()) {
            // Cover the square: scale to fill, crop the overflow, clip to the corners.
            painter.setClipPath(shape);
            // A 200 x 100 image becomes 144 x 72. Centred on (56, 56) it starts at x = -16, and
            // the clip path cuts 36 px from each side.
            const QSizeF scaled = QSizeF(image.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
            const QRectF target(square.center().x() - scaled.width() / 2, square.center().y() - scaled.height() / 2,
                                scaled.width(), scaled.height());
            painter.drawImage(target, image);
            return;
        }
        // Without the icon font the bare gradient square stays. The pen has to be set again here
        // because the fills above ran with Qt::NoPen, which would leave the glyph undrawn.
        const auto& icons = kit::ui::IconFont::instance();
        if (icons.isLoaded()) {
            painter.setFont(icons.font(36));
            painter.setPen(QColor::fromRgba(colors.onPrimary));
            painter.drawText(square, Qt::AlignCenter, kit::ui::IconFont::glyph(kGridIcon));
        }
    }

private:
    TenantHeader* header_;
};

TenantHeader::TenantHeader(QString companyName, QString companyId, QString apiBaseUrl, QWidget* parent)
    : QWidget(parent), companyName_(std::move(companyName)), companyId_(std::move(companyId)) {
    setObjectName(QStringLiteral("tenantHeader"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    logoView_ = new Logo(this);
    column->addWidget(logoView_, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    // The company name comes from the service: plain text only.
    title_ = kit::ui::makePlainLabel({}, this);
    title_->setObjectName(QStringLiteral("tenantTitle"));
    title_->setAlignment(Qt::AlignHCenter);
    title_->setWordWrap(true);
    column->addWidget(title_);
    column->addSpacing(8);
    subtitle_ = kit::ui::makePlainLabel({}, this);
    subtitle_->setObjectName(QStringLiteral("tenantSubtitle"));
    subtitle_->setAlignment(Qt::AlignHCenter);
    subtitle_->setWordWrap(true);
    column->addWidget(subtitle_);

    bindText(title_, [this](const AppLocalizations& l) { return l.companySigninHeaderTitle(companyName_); });
    bindText(subtitle_, [](const AppLocalizations& l) { return l.companySigninHeaderSubtitle(); });
    // The logo square reads its colours from the theme while painting, so a theme change only has
    // to repaint it; the labels need their fonts and style sheets set again.
    bindStyle(this, [this](const kit::theme::ThemeData& theme) {
        QFont titleFont = theme.font(kit::theme::TextRole::TitleLarge, font());
        titleFont.setWeight(QFont::Bold);
        title_->setFont(titleFont);
        title_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(authCss(authInk1Of(this))));
        subtitle_->setFont(theme.font(kit::theme::TextRole::BodySmall, font()));
        subtitle_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(authCss(authInk2Of(this))));
        logoView_->update();
    });

    const QUrl url = logoUrl(apiBaseUrl, companyId_);
    // This outcome is known before anyone can connect to the new header, so logoSettled is not
    // emitted for it. Callers learn of it from logoFailed().
    if (url.isEmpty()) {
        logoFailed_ = true;
        return;
    }
    loadLogo(url);
}

TenantHeader::~TenantHeader() {
    // Revoked before the request is cancelled: should the cancellation resume the coroutine, it
    // finds its token dead and leaves without touching the header or logging a failure.
    guard_.revoke();
    cancel_.cancel();
}

QUrl TenantHeader::logoUrl(const QString& apiBaseUrl, const QString& companyId) {
    QString base = apiBaseUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QByteArray segment;
    try {
        segment = kit::http::encodePathSegment(companyId);
    } catch (const std::invalid_argument&) {
        return {}; // an id such as ".." would address another path
    }
    const QUrl address(base + QStringLiteral("/api/auth/company-logo/") + QString::fromLatin1(segment),
                       QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return address;
}

void TenantHeader::loadLogo(QUrl url) {
    // A plain client: the logo is public and must not carry the member's tokens or cookies.
    auto client = std::make_shared<kit::http::HttpClient>();
    kit::http::RequestOptions request;
    request.path = url.toString(QUrl::FullyEncoded);
    request.responseType = kit::http::ResponseType::bytes;
    request.connectTimeout = std::chrono::milliseconds(10000);
    request.receiveTimeout = std::chrono::milliseconds(15000);
    request.cancelToken = cancel_;
    const kit::LifeToken alive = guard_.token();
    // The lambda captures nothing and takes all it needs as parameters, because they are kept in
    // the coroutine's frame, while captures would end with the lambda when loadLogo returns. The
    // frame also keeps the client alive for the whole request.
    auto run = [](std::shared_ptr<kit::http::HttpClient> client, kit::http::RequestOptions request,
                  kit::LifeToken alive, TenantHeader* self) -> QCoro::Task<void> {
        QByteArray bytes;
        try {
            const kit::http::Response response = co_await client->request(request);
            bytes = response.rawBody;
        } catch (const std::exception& error) {
            if (alive)
                qWarning("[auth] company logo load failure: %s", error.what());
        }
        if (!alive)
            co_return;
        // A failed request leaves bytes empty, so the decoding is skipped and the null image marks
        // the logo as failed below.
        QImage image;
        if (!bytes.isEmpty()) {
            // Decoded for the square it covers; one past the pixel bound shows the glyph like a failed one.
            const int side = qCeil(kLogoSide * self->devicePixelRatioF());
            auto decoding = decodeImage(std::move(bytes), QSize(side, side), Qt::KeepAspectRatioByExpanding, alive);
            const DecodedImage decoded = co_await std::move(decoding);
            if (!alive)
                co_return;
            image = withoutText(decoded.image);
        }
        // Image and flag are both stored before the signal, so a listener reads the final state.
        // The signal reports failures as well as successes.
        self->logo_ = image;
        self->logoFailed_ = image.isNull();
        self->logoView_->update();
        emit self->logoSettled();
    };
    kit::startDetached("auth", run(std::move(client), std::move(request), alive, this));
}

} // namespace vl
