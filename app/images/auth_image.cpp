#include "app/images/auth_image.h"

#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/modal_overlay.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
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
    try {
        auto loading = api->imageBytes(uri);
        QByteArray bytes = co_await std::move(loading);
        entry->bytes_ = std::move(bytes);
        entry->state_ = AuthImageFetch::State::Done;
        const auto held = entries_.find(uri);
        if (generation == generation_ && held != entries_.end() && held->second == entry) {
            bytes_ += entry->bytes_.size();
            trimBytes();
        }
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
    if (found->second->state() == AuthImageFetch::State::Done)
        bytes_ -= found->second->bytes().size();
    entries_.erase(found);
    order_.erase(std::find(order_.begin(), order_.end(), uri));
}

void AuthImageCache::trimBytes() {
    while (bytes_ > maxBytes_ && !order_.empty())
        remove(order_.front());
}

void AuthImageCache::clear() {
    ++generation_;
    entries_.clear();
    order_.clear();
    bytes_ = 0;
}

AuthImage::AuthImage(kit::ProviderContainer& container, QString uri, ImageFit fit, QWidget* parent)
    : QWidget(parent), container_(&container), uri_(std::move(uri)), fit_(fit) {
    setObjectName(QStringLiteral("authImage"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    kit::ui::drawFocusRing(this);
    attach();
    bindStyle(this, [this](const kit::theme::ThemeData&) { update(); });
}

void AuthImage::attach() {
    if (fetch_)
        disconnect(fetch_.get(), nullptr, this, nullptr);
    fetch_ = AuthImageCache::instance().bytesOf(container_->read(fileApiProvider), uri_);
    if (fetch_->state() == AuthImageFetch::State::Pending)
        connect(fetch_.get(), &AuthImageFetch::finished, this, &AuthImage::take);
    take();
}

void AuthImage::retry() {
    // A failed fetch has left the cache, so asking again starts a new one (or joins one already running).
    if (fetch_->state() == AuthImageFetch::State::Failed)
        attach();
}

void AuthImage::take() {
    if (fetch_->state() == AuthImageFetch::State::Done && !fetch_->bytes().isEmpty() && !decoded_) {
        decoded_ = true;
        image_ = QImage::fromData(fetch_->bytes());
    }
    // Only a failed fetch can be asked again, so only then is the image a control.
    const bool retryable = fetch_->state() == AuthImageFetch::State::Failed;
    setFocusPolicy(retryable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(retryable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(retryable ? currentLocalizations().pageImageRetry() : currentLocalizations().pageImage());
    updateGeometry();
    update();
}

void AuthImage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    retry();
}

void AuthImage::mousePressEvent(QMouseEvent* event) {
    // A failed image takes its click for itself rather than handing it to what holds it.
    if (fetch_->state() == AuthImageFetch::State::Failed) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void AuthImage::mouseReleaseEvent(QMouseEvent* event) {
    if (fetch_->state() == AuthImageFetch::State::Failed && rect().contains(event->position().toPoint())) {
        event->accept();
        retry();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void AuthImage::keyPressEvent(QKeyEvent* event) {
    if (fetch_->state() == AuthImageFetch::State::Failed &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        event->accept();
        retry();
        return;
    }
    QWidget::keyPressEvent(event);
}

AuthImage::Face AuthImage::face() const {
    switch (fetch_->state()) {
    case AuthImageFetch::State::Failed:
        return Face::Broken;
    case AuthImageFetch::State::Pending:
        return Face::Placeholder;
    case AuthImageFetch::State::Done:
        break;
    }
    if (fetch_->bytes().isEmpty())
        return Face::Placeholder;
    return image_.isNull() ? Face::Broken : Face::Image;
}

int AuthImage::heightForWidth(int width) const {
    if (face() == Face::Image && image_.width() > 0)
        return qMax(1, width * image_.height() / image_.width());
    return 160;
}

QSize AuthImage::sizeHint() const {
    const int width = face() == Face::Image ? image_.width() : 320;
    return {width, heightForWidth(width)};
}

void AuthImage::paintEvent(QPaintEvent*) {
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
    QSize scaled = image_.size();
    scaled.scale(box.size(), fit_ == ImageFit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), scaled);
    target.moveCenter(box.center());
    painter.setClipRect(box);
    painter.drawImage(target, image_);
}

namespace {

// Pans by dragging and scrolling, zooms with Ctrl+wheel or + and -; a click without a drag closes.
class ImageViewerPanel : public QScrollArea {
public:
    ImageViewerPanel(AuthImage* image, kit::ui::ModalOverlay* overlay) : image_(image), overlay_(overlay) {
        setFrameShape(QFrame::NoFrame);
        setAlignment(Qt::AlignCenter);
        setWidget(image);
        setWidgetResizable(false);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QStringLiteral("Image"));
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
    auto* layout = new QVBoxLayout(overlay->panel());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* image = new AuthImage(container, uri, ImageFit::Contain);
    auto* panel = new ImageViewerPanel(image, overlay);
    layout->addWidget(panel);
    auto closing = overlay->exec();
    co_await std::move(closing);
}

} // namespace vl
