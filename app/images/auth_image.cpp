#include "app/images/auth_image.h"

#include "app/images/picture_worker.h"
#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/accessible_role.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/modal_overlay.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace vl {

AuthImageCache& AuthImageCache::instance() {
    static AuthImageCache cache;
    return cache;
}

AuthImageCache::AuthImageCache() {
    resetHook_ = kit::onScopeReset(kit::ProviderScope::Session, [this] { clear(); });
}

void clearAuthImageCache() { AuthImageCache::instance().clear(); }

std::shared_ptr<AuthImageFetch> AuthImageCache::bytesOf(const std::shared_ptr<FileApi>& api, const QString& uri) {
    if (auto found = entries_.find(uri); found != entries_.end())
        return found->second;
    while (entries_.size() >= kMaxEntries && !order_.empty()) // more than 200 held: the oldest goes
        remove(order_.front());
    auto entry = std::make_shared<AuthImageFetch>();
    entries_.emplace(uri, entry);
    order_.push_back(uri);
    kit::startDetached("auth_image", fetch(api, uri, entry, generation_));
    return entry;
}

QCoro::Task<void> AuthImageCache::fetch(std::shared_ptr<FileApi> api, QString uri,
                                        std::shared_ptr<AuthImageFetch> entry, std::uint64_t generation) {
    warmPictureWorkers(); // started while the bytes come, so the picture does not wait for one
    try {
        auto loading = api->imageBytes(uri);
        QByteArray bytes = co_await std::move(loading);
        entry->bytes_ = std::move(bytes);
        entry->picture_.setBytes(entry->bytes_);
        entry->state_ = AuthImageFetch::State::Done;
        const auto held = entries_.find(uri);
        if (generation == generation_ && held != entries_.end() && held->second == entry)
            count(*entry);
    } catch (...) {
        entry->state_ = AuthImageFetch::State::Failed;
        const auto held = entries_.find(uri);
        if (held != entries_.end() && held->second == entry)
            remove(uri);
    }
    emit entry->finished();
}

void AuthImageCache::remove(const QString& uri) {
    const auto found = entries_.find(uri);
    if (found == entries_.end())
        return;
    bytes_ -= found->second->counted_;
    found->second->counted_ = 0;
    entries_.erase(found);
    order_.erase(std::find(order_.begin(), order_.end(), uri));
}

void AuthImageCache::count(AuthImageFetch& entry) {
    // The fetched bytes: decoded pictures have a bound of their own, kDecodedPictureBudget, for all views.
    const qint64 cost = entry.bytes_.size();
    // One answer past half the bound is not kept for later views (the views holding it keep it), rather than
    // making every other entry go.
    if (cost > maxBytes_ / 2) {
        for (const auto& [uri, held] : entries_) {
            if (held.get() == &entry) {
                remove(uri);
                return;
            }
        }
        return;
    }
    bytes_ += cost - entry.counted_;
    entry.counted_ = cost;
    trimBytes();
}

void AuthImageCache::trimBytes() {
    while (bytes_ > maxBytes_ && !order_.empty())
        remove(order_.front());
}

void AuthImageCache::clear() {
    ++generation_;
    for (auto& [uri, entry] : entries_)
        entry->counted_ = 0;
    entries_.clear();
    order_.clear();
    bytes_ = 0;
}

void FetchedPicture::attach(std::shared_ptr<AuthImageFetch> fetch) {
    if (fetch_) {
        disconnect(fetch_.get(), nullptr, this, nullptr);
        disconnect(&fetch_->picture(), nullptr, this, nullptr);
    }
    fetch_ = std::move(fetch);
    if (fetch_->state() == AuthImageFetch::State::Pending)
        connect(fetch_.get(), &AuthImageFetch::finished, this, &FetchedPicture::take);
    if (own_)
        own_->setBytes({});
    else
        connect(&fetch_->picture(), &ScaledPicture::changed, this, &FetchedPicture::take);
    take();
}

void FetchedPicture::setZooms() {
    if (own_)
        return;
    if (fetch_)
        disconnect(&fetch_->picture(), nullptr, this, nullptr);
    own_ = std::make_unique<ScaledPicture>();
    connect(own_.get(), &ScaledPicture::changed, this, &FetchedPicture::take);
    if (fetch_)
        take();
}

void FetchedPicture::take() {
    if (own_ && fetch_->state() == AuthImageFetch::State::Done && !own_->hasBytes())
        own_->setBytes(fetch_->bytes());
    emit changed();
}

AuthImage::AuthImage(kit::ProviderContainer& container, QString uri, ImageFit fit, QWidget* parent)
    : QWidget(parent), container_(&container), uri_(std::move(uri)), fit_(fit) {
    setObjectName(QStringLiteral("authImage"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    kit::ui::drawFocusRing(this);
    connect(&held_, &FetchedPicture::changed, this, &AuthImage::take);
    attach();
    name_ = bindTexts(this, [this](const AppLocalizations& l) {
        setAccessibleName(held_.fetch()->state() == AuthImageFetch::State::Failed ? l.pageImageRetry() : l.pageImage());
    });
    bindStyle(this, [this](const kit::theme::ThemeData&) { update(); });
}

void AuthImage::attach() { held_.attach(AuthImageCache::instance().bytesOf(container_->read(fileApiProvider), uri_)); }

void AuthImage::setZooms() { held_.setZooms(); }

ScaledPicture* AuthImage::picture() const { return held_.picture(); }

const QImage& AuthImage::image() const { return picture()->image(); }

void AuthImage::retry() {
    // A failed fetch has left the cache, so asking again starts a new one (or joins one already running).
    if (held_.fetch()->state() == AuthImageFetch::State::Failed)
        attach();
}

void AuthImage::take() {
    // Only a failed fetch can be asked again, so only then is the image a control.
    const bool retryable = held_.fetch()->state() == AuthImageFetch::State::Failed;
    setFocusPolicy(retryable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(retryable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (name_)
        name_->refresh();
    askPicture();
    updateGeometry();
    update();
}

void AuthImage::askPicture() {
    if (!isVisible() || held_.fetch()->state() != AuthImageFetch::State::Done)
        return;
    ScaledPicture* shown = picture();
    const qreal ratio = devicePixelRatioF();
    // Until its proportions are known, a fitted picture asks for the width alone: laid out by width, that is
    // what it takes. A covering one asks for its box, so that a tall picture is never decoded as a strip.
    const bool known = shown->size().isValid() || fit_ == ImageFit::Cover;
    const QSize box = known ? size() * ratio : QSize(qRound(width() * ratio), 0);
    shown->show(box, fit_ == ImageFit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio, this);
}

void AuthImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    askPicture();
}

void AuthImage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    retry();
    askPicture();
}

void AuthImage::mousePressEvent(QMouseEvent* event) {
    // A failed image takes its click for itself rather than handing it to what holds it.
    if (held_.fetch()->state() == AuthImageFetch::State::Failed) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void AuthImage::mouseReleaseEvent(QMouseEvent* event) {
    if (held_.fetch()->state() == AuthImageFetch::State::Failed && rect().contains(event->position().toPoint())) {
        event->accept();
        retry();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void AuthImage::keyPressEvent(QKeyEvent* event) {
    if (held_.fetch()->state() == AuthImageFetch::State::Failed &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        event->accept();
        retry();
        return;
    }
    QWidget::keyPressEvent(event);
}

AuthImage::Face AuthImage::face() const {
    switch (held_.fetch()->state()) {
    case AuthImageFetch::State::Failed:
        return Face::Broken;
    case AuthImageFetch::State::Pending:
        return Face::Placeholder;
    case AuthImageFetch::State::Done:
        break;
    }
    if (held_.fetch()->bytes().isEmpty() || !picture()->decoded())
        return Face::Placeholder;
    return picture()->refused() ? Face::Broken : Face::Image;
}

int AuthImage::heightForWidth(int width) const {
    // The picture's own proportions, never those of the image decoded so far (decoded at the size shown, that
    // would follow the box down). Contained, it is never drawn past its own size; covering, it fills the width.
    const QSize own = picture()->size();
    if (face() == Face::Image && own.width() > 0) {
        const int shown = fit_ == ImageFit::Contain ? qMin(width, own.width()) : width;
        return qMax(1, int(qint64(shown) * own.height() / own.width()));
    }
    return 160;
}

QSize AuthImage::sizeHint() const {
    const int width = face() == Face::Image ? picture()->size().width() : 320;
    return {width, heightForWidth(width)};
}

void AuthImage::paintEvent(QPaintEvent*) {
    // Painted, so shown: the picture stays among those held, or is decoded again if its image went.
    askPicture();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto& theme = kit::theme::ThemeManager::instance().current();
    const QRect box = rect();
    switch (face()) {
    case Face::Placeholder:
        painter.fillRect(box, QColor::fromRgba(theme.colors.surfaceContainerLow));
        return;
    case Face::Broken: {
        const QPixmap icon = kit::ui::IconFont::instance().pixmap(
            QStringLiteral("image-off"), 32, QColor::fromRgba(theme.colors.outline), devicePixelRatioF());
        const QSize logical = icon.deviceIndependentSize().toSize();
        painter.drawPixmap(QRect(box.center() - QPoint(logical.width() / 2, logical.height() / 2), logical), icon);
        return;
    }
    case Face::Image:
        break;
    }
    // Sized by the image's own proportions: a covering picture may hold only its centre.
    QSize scaled = picture()->image().size();
    scaled.scale(box.size(), fit_ == ImageFit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), scaled);
    target.moveCenter(box.center());
    painter.setClipRect(box);
    painter.drawImage(target, picture()->image());
}

namespace {

// Pans by dragging and scrolling, zooms with Ctrl+wheel or + and -; a click without a drag closes.
class ImageViewerPanel : public QScrollArea {
public:
    ImageViewerPanel(AuthImage* image, kit::ui::ModalOverlay* overlay) : image_(image), overlay_(overlay) {
        ring_ = new kit::ui::RingOverlay(this);
        setFrameShape(QFrame::NoFrame);
        setAlignment(Qt::AlignCenter);
        setWidget(image);
        setWidgetResizable(false);
        setFocusPolicy(Qt::StrongFocus);
        // The image is what a tool meets here, with the keys that zoom and move it; not a frame to fill.
        kit::ui::announceAs(this, QAccessible::Graphic);
        bindTexts(this, [this](const AppLocalizations& l) {
            setAccessibleName(l.pageImage());
            setAccessibleDescription(l.pageImageViewerKeys());
        });
        setStyleSheet(QStringLiteral("background: transparent;"));
        viewport()->installEventFilter(this);
    }

    void fit() {
        const QSize room = viewport()->size() * zoom_;
        image_->resize(room);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        fit();
        ring_->setGeometry(rect());
        ring_->raise();
    }
    void focusInEvent(QFocusEvent* event) override {
        QScrollArea::focusInEvent(event);
        ring_->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QScrollArea::focusOutEvent(event);
        ring_->update();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal)
            zoomBy(1.25);
        else if (event->key() == Qt::Key_Minus)
            zoomBy(0.8);
        else
            QScrollArea::keyPressEvent(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == viewport()) {
            if (event->type() == QEvent::Wheel) {
                auto* wheel = static_cast<QWheelEvent*>(event);
                if (wheel->modifiers() & Qt::ControlModifier) {
                    zoomBy(wheel->angleDelta().y() > 0 ? 1.25 : 0.8);
                    return true;
                }
            } else if (event->type() == QEvent::MouseButtonPress) {
                press_ = static_cast<QMouseEvent*>(event)->position().toPoint();
            } else if (event->type() == QEvent::MouseButtonRelease) {
                const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
                if ((at - press_).manhattanLength() < 8 && overlay_)
                    overlay_->finish();
            }
        }
        return QScrollArea::eventFilter(watched, event);
    }

private:
    void zoomBy(double factor) {
        zoom_ = std::clamp(zoom_ * factor, 1.0, 8.0);
        fit();
    }

    AuthImage* image_;
    kit::ui::RingOverlay* ring_ = nullptr;
    QPointer<kit::ui::ModalOverlay> overlay_;
    QPoint press_;
    double zoom_ = 1.0;
};

class ImageViewerOverlay : public kit::ui::ModalOverlay {
public:
    using ModalOverlay::ModalOverlay;

protected:
    QRect panelGeometry() const override { return rect(); }
};

} // namespace

QCoro::Task<void> showAuthImageViewer(QWidget* context, kit::ProviderContainer& container, QString uri) {
    auto* overlay = new ImageViewerOverlay(context);
    overlay->setObjectName(QStringLiteral("authImageViewer"));
    overlay->setBackdropColor(QColor(0, 0, 0, 220));
    overlay->panel()->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    auto* layout = new QGridLayout(overlay->panel());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* image = new AuthImage(container, uri, ImageFit::Contain);
    image->setZooms();
    auto* panel = new ImageViewerPanel(image, overlay);
    layout->addWidget(panel, 0, 0);
    // Esc and a click on the image close it too, but neither shows: a narrow window needs a control to see.
    auto* corner = new QWidget(overlay->panel());
    auto* cornerRow = new QHBoxLayout(corner);
    cornerRow->setContentsMargins(0, 16, 16, 0);
    auto* close = new QToolButton(corner);
    close->setObjectName(QStringLiteral("authImageViewerClose"));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::StrongFocus);
    close->setIcon(kit::ui::IconFont::instance().icon(QStringLiteral("x"), Qt::white, 24));
    close->setIconSize(QSize(24, 24));
    close->setFixedSize(40, 40);
    bindText(
        close, [](const AppLocalizations& l) { return l.pageImageViewerClose(); },
        [close](const QString& text) {
            close->setToolTip(text);
            close->setAccessibleName(text);
        });
    kit::ui::drawFocusRing(close, 20);
    QObject::connect(close, &QToolButton::clicked, overlay, [overlay] { overlay->finish(); });
    cornerRow->addWidget(close);
    layout->addWidget(corner, 0, 0, Qt::AlignTop | Qt::AlignRight);
    auto closing = overlay->exec();
    co_await std::move(closing);
}

} // namespace vl
