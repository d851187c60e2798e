#include "app/screens/dm/message_list/message_list_view.h"

#include "app/api/file_api.h"
#include "app/chat/chat_files.h"
#include "app/chat/link_preview/link_preview.h"
#include "app/screens/dm/message_list/file_bubble.h"
#include "app/screens/dm/message_list/message_list_accessible.h"
#include "app/screens/dm/message_list/message_list_seams.h"
#include "app/screens/dm/reactions/reaction_views.h"
#include "app/images/user_avatar.h"
#include "app/images/auth_image.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/widgets/media_playback.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"

#include <QCoroNetworkReply>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QUrl>
#include <QVariantAnimation>

#include <cmath>

namespace vl {

using namespace message_metrics;

namespace {

const QString kChatFilePrefix = QStringLiteral("vl-chat-file:");
const QString kPreviewPrefix = QStringLiteral("vl-link-preview:");

// Chat files by message id: the signed address first, then a plain GET of it (http and https only).
class ChatFileImageApi final : public FileApi {
public:
    explicit ChatFileImageApi(std::shared_ptr<ChatFileUrlCache> urls) : urls_(std::move(urls)) {}
    QCoro::Task<QByteArray> imageBytes(QString uri) override {
        const QStringList parts = uri.mid(kChatFilePrefix.size()).split(QLatin1Char(':'));
        const QString id = parts.value(0);
        const bool thumbnail = parts.value(1) == QLatin1String("t");
        auto urls = urls_;
        auto resolving = urls->resolve(id, false, thumbnail);
        const QString address = co_await std::move(resolving);
        const QUrl url(address);
        if (!isPreviewImageAddress(url))
            throw std::runtime_error("chat file address is not http or https");
        static QNetworkAccessManager* manager = new QNetworkAccessManager(qApp);
        QNetworkRequest request(url);
        // A redirect stays on the address's own scheme.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setMaximumRedirectsAllowed(3);
        QNetworkReply* reply = manager->get(request);
        const QString scheme = url.scheme().toLower();
        QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, scheme](const QUrl& next) {
            if (next.scheme().toLower() == scheme)
                emit reply->redirectAllowed();
            else
                reply->abort();
        });
        co_await reply;
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError)
            throw std::runtime_error(reply->errorString().toStdString());
        co_return reply->readAll();
    }

private:
    std::shared_ptr<ChatFileUrlCache> urls_;
};

// A linked page's image through the preview client's bounded fetch (public hosts, http and https).
class PreviewImageApi final : public FileApi {
public:
    explicit PreviewImageApi(std::shared_ptr<LinkPreviewApi> api) : api_(std::move(api)) {}
    QCoro::Task<QByteArray> imageBytes(QString uri) override {
        const QString address = uri.mid(kPreviewPrefix.size());
        if (!isPreviewImageAddress(QUrl(address)))
            throw std::runtime_error("preview image is not http or https");
        auto api = api_;
        auto fetching = api->fetchImage(address);
        const std::optional<QByteArray> bytes = co_await std::move(fetching);
        if (!bytes)
            throw std::runtime_error("not an image");
        co_return *bytes;
    }

private:
    std::shared_ptr<LinkPreviewApi> api_;
};

QColor rgba(QRgb c) { return QColor::fromRgba(c); }

using kit::theme::currentTheme;

QPixmap cover(const QImage& image, const QSize& size, qreal dpr) {
    const QSize px = size * dpr;
    const QImage scaled = image.scaled(px, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap out = QPixmap::fromImage(
        scaled.copy((scaled.width() - px.width()) / 2, (scaled.height() - px.height()) / 2, px.width(), px.height()));
    out.setDevicePixelRatio(dpr);
    return out;
}

void paintSpinner(QPainter& p, const QRect& r, const QColor& colour, int phase) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawArc(r.adjusted(1, 1, -1, -1), -phase * 16 * 30, 270 * 16);
    p.restore();
}

} // namespace

// --- images

MessageImages::MessageImages(kit::ProviderContainer* container, QObject* parent)
    : QObject(parent), container_(container), frames_(new VideoFirstFrames(this)) {
    scaled_.setMaxCost(24 * 1024 * 1024);
    decoded_.setMaxCost(48 * 1024 * 1024);
    connect(frames_, &VideoFirstFrames::finished, this, &MessageImages::arrived);
}

void MessageImages::setFirstFrameFactory(VideoFirstFrames::Factory factory) {
    delete frames_;
    frames_ = new VideoFirstFrames(this, std::move(factory));
    connect(frames_, &VideoFirstFrames::finished, this, &MessageImages::arrived);
}

bool MessageImages::unusable(Source source, const QString& address) {
    auto entry = fetch(source, address);
    if (!entry || entry->state() == AuthImageFetch::State::Failed)
        return true;
    return entry->state() == AuthImageFetch::State::Done && image(source, address).isNull();
}

QCoro::Task<> MessageImages::resolveVideo(QString messageId) {
    QPointer<MessageImages> self(this);
    auto urls = container_->read(chatFileUrlCacheProvider);
    QString address;
    try {
        auto resolving = urls->resolve(messageId, false, false);
        address = co_await std::move(resolving);
    } catch (const std::exception& e) {
        qWarning("[message_list] video address failure: %s", e.what());
    }
    if (!self)
        co_return;
    // An address that never resolves stays marked, so the row shows its placeholder.
    videoAddresses_.insert(messageId, address.isEmpty() ? QStringLiteral("-") : address);
    emit arrived();
}

QPixmap MessageImages::videoFrame(const QString& messageId, const QSize& size, qreal dpr) {
    auto found = videoAddresses_.find(messageId);
    if (found == videoAddresses_.end()) {
        if (!container_)
            return {};
        videoAddresses_.insert(messageId, QString());
        kit::startDetached("message_list", resolveVideo(messageId));
        return {};
    }
    if (found->isEmpty())
        return {};
    const QUrl url(*found);
    if (!isPreviewImageAddress(url))
        return {};
    const QString key =
        QStringLiteral("vl-video-frame:%1@%2x%3x%4").arg(*found).arg(size.width()).arg(size.height()).arg(dpr);
    if (QPixmap* held = scaled_.object(key))
        return *held;
    const QImage frame = frames_->frame(url);
    if (frame.isNull())
        return {};
    QPixmap out = cover(frame, size, dpr);
    scaled_.insert(key, new QPixmap(out), int(out.width() * out.height() * 4));
    return out;
}

QString MessageImages::cacheKey(Source source, const QString& address) const {
    switch (source) {
    case Source::ChatFile:
        return kChatFilePrefix + address + QStringLiteral(":f");
    case Source::ChatThumb:
        return kChatFilePrefix + address + QStringLiteral(":t");
    case Source::Preview:
        return kPreviewPrefix + address;
    case Source::Avatar:
        break;
    }
    return address;
}

std::shared_ptr<AuthImageFetch> MessageImages::fetch(Source source, const QString& address) {
    const QString key = cacheKey(source, address);
    if (auto found = fetches_.find(key); found != fetches_.end())
        return *found;
    if (!container_)
        return nullptr;
    std::shared_ptr<AuthImageFetch> entry;
    if (source == Source::Avatar)
        entry = fetchAvatarImage(*container_, address);
    else if (source == Source::Preview)
        entry = AuthImageCache::instance().bytesOf(
            std::make_shared<PreviewImageApi>(container_->read(linkPreviewApiProvider)), key);
    else
        entry = AuthImageCache::instance().bytesOf(
            std::make_shared<ChatFileImageApi>(container_->read(chatFileUrlCacheProvider)), key);
    if (!entry)
        return nullptr;
    fetches_.insert(key, entry);
    if (entry->state() == AuthImageFetch::State::Pending)
        connect(entry.get(), &AuthImageFetch::finished, this, &MessageImages::arrived);
    return entry;
}

QImage MessageImages::image(Source source, const QString& address) {
    const QString key = cacheKey(source, address);
    if (QImage* held = decoded_.object(key))
        return *held;
    auto entry = fetch(source, address);
    if (!entry || entry->state() != AuthImageFetch::State::Done)
        return {};
    QImage decoded = QImage::fromData(entry->bytes());
    if (decoded.isNull())
        return {};
    decoded_.insert(key, new QImage(decoded), int(decoded.sizeInBytes()));
    return decoded;
}

QPixmap MessageImages::pixmap(Source source, const QString& address, const QSize& size, qreal dpr) {
    const QString key =
        cacheKey(source, address) + QStringLiteral("@%1x%2x%3").arg(size.width()).arg(size.height()).arg(dpr);
    if (QPixmap* held = scaled_.object(key))
        return *held;
    const QImage full = image(source, address);
    if (full.isNull())
        return {};
    QPixmap out = cover(full, size, dpr);
    scaled_.insert(key, new QPixmap(out), int(out.width() * out.height() * 4));
    return out;
}

// --- delegate

MessageDelegate::MessageDelegate(MessageListView* view) : QStyledItemDelegate(view), view_(view) {}

void MessageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool focused = (option.state & QStyle::State_HasFocus) && view_->hasFocus();
    view_->paintRow(*painter, option.rect, index.row(), focused);
}

QSize MessageDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    return QSize(std::max(view_->viewport()->width(), 120), view_->heightOf(index.row()));
}

// --- view

MessageListView::MessageListView(kit::ProviderContainer* container, QWidget* parent)
    : QListView(parent),
      container_(container),
      model_(new MessageListModel(this)),
      delegate_(new MessageDelegate(this)),
      images_(new MessageImages(container, this)),
      highlightAnim_(new QVariantAnimation(this)),
      scrollAnim_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("message_list"));
    setAccessibleName(currentLocalizations().mlMessages());
    setModel(model_);
    setItemDelegate(delegate_);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(NoSelection);
    setResizeMode(Adjust);
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    if (container_)
        setPreviewStore(&linkPreviewStore(*container_));
    connect(images_, &MessageImages::arrived, viewport(), qOverload<>(&QWidget::update));
    connect(model_, &MessageListModel::rowLookChanged, this, [this](const QString& key) { layouts_.remove(key); });
    highlightAnim_->setDuration(300);
    connect(highlightAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        highlightLevel_ = v.toDouble();
        viewport()->update();
    });
    scrollAnim_->setEasingCurve(QEasingCurve::OutCubic);
    connect(scrollAnim_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { verticalScrollBar()->setValue(v.toInt()); });
    longPress_.setSingleShot(true);
    longPress_.setInterval(500);
    connect(&longPress_, &QTimer::timeout, this, [this] {
        longPressed_ = true;
        longPress(pressRow_, pressHit_);
    });
    spinner_.setInterval(80);
    connect(&spinner_, &QTimer::timeout, this, [this] {
        spinnerPhase_ = (spinnerPhase_ + 1) % 12;
        viewport()->update();
    });
    connect(&kit::theme::ThemeManager::instance(), &kit::theme::ThemeManager::themeChanged, this, [this] {
        env_.reset();
        forgetLayouts();
        scheduleDelayedItemsLayout();
        viewport()->update();
    });
    installMessageListAccessibility(this);
}

MessageListView::~MessageListView() = default;

void MessageListView::setPreviewStore(LinkPreviewStore* store) {
    if (previews_)
        disconnect(previews_, nullptr, this, nullptr);
    previews_ = store;
    if (previews_)
        connect(previews_, &LinkPreviewStore::changed, this, [this](const QString& address) {
            for (const MessageRow& row : model_->rows())
                if (row.link == address)
                    invalidateKey(row.key);
        });
    env_.reset();
    forgetLayouts();
}

void MessageListView::setRows(std::vector<MessageRow> rows) {
    bool spinning = false;
    for (const auto& r : rows)
        spinning =
            spinning || r.kind == MessageRowKind::Loading || (r.kind == MessageRowKind::Pending && !r.pending().failed);
    model_->setRows(std::move(rows));
    // No kept layout outlives its row.
    for (auto it = layouts_.begin(); it != layouts_.end();)
        it = model_->rowOfKey(it.key()) >= 0 ? std::next(it) : layouts_.erase(it);
    if (spinning && !spinner_.isActive())
        spinner_.start();
    else if (!spinning)
        spinner_.stop();
}

void MessageListView::setShowPreviews(bool show) {
    if (show == showPreviews_)
        return;
    showPreviews_ = show;
    env_.reset();
    forgetLayouts();
    scheduleDelayedItemsLayout();
}

void MessageListView::invalidateKey(const QString& key) {
    layouts_.remove(key);
    const int row = model_->rowOfKey(key);
    if (row >= 0) {
        model_->measureOf(row) = {};
        // A changed height needs a relayout; a repaint is not enough.
        scheduleDelayedItemsLayout();
        viewport()->update();
    }
}

const MessageLayoutEnv& MessageListView::env() const {
    if (env_)
        return *env_;
    MessageLayoutEnv& e = env_.emplace();
    const auto& t = currentTheme();
    e.body = t.font(kit::theme::TextRole::BodyMedium, font());
    e.small = t.font(kit::theme::TextRole::BodySmall, font());
    e.senderRole = e.small;
    e.senderRole.setPixelSize(std::max(9, e.small.pixelSize() - 1));
    e.emoji15 = reactionEmojiFont(15);
    e.showPreviews = showPreviews_;
    LinkPreviewStore* store = previews_;
    e.previewOf = [store](const QString& address) -> const LinkPreviewData* {
        if (!store)
            return nullptr;
        return store->status(address) == LinkPreviewStore::Status::Ready ? store->preview(address) : nullptr;
    };
    const AppLocalizations& l = currentLocalizations();
    e.readMarkText = l.mlReadMark();
    e.noticeText = l.mlNotice();
    e.fileFallback = l.mlFile();
    e.stickerFallback = l.mlSticker();
    return e;
}

bool MessageListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const AppLocalizations& l = currentLocalizations();
        QString tip;
        switch (hitAt(help->pos()).part) {
        case MessagePart::ReactionAdd:
            tip = l.mlAddReaction();
            break;
        case MessagePart::ReactionWho:
            tip = l.mlReactions();
            break;
        case MessagePart::PendingRetry:
            tip = l.mlFailedToSend();
            break;
        case MessagePart::Preview:
            tip = l.mlOpenLink();
            break;
        default:
            break;
        }
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    return QListView::viewportEvent(event);
}

bool MessageListView::event(QEvent* event) {
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange) {
        env_.reset();
        forgetLayouts();
        scheduleDelayedItemsLayout();
    }
    return QListView::event(event);
}

MessageLayout MessageListView::computeLayout(const MessageRow& r, int width) const {
    if (r.kind == MessageRowKind::Pending && r.pending().failed && failureText_) {
        MessageLayoutEnv e = env();
        e.failureText = failureText_(r.pending());
        return layoutMessageRow(r, width, e, myUserId_);
    }
    return layoutMessageRow(r, width, env(), myUserId_);
}

int MessageListView::layoutWidth() const { return std::max(viewport()->width(), 120); }

void MessageListView::forgetLayouts() {
    layouts_.clear();
    keptLayouts_.clear();
    model_->forgetMeasures();
}

int MessageListView::heightOf(int row) const {
    const MessageRow* r = model_->rowAt(row);
    if (!r)
        return 0;
    const int width = layoutWidth();
    const quint64 revision = model_->revisionOf(row);
    MessageListModel::Measure& measure = model_->measureOf(row);
    if (measure.width != width || measure.revision != revision)
        measure = {width, computeLayout(*r, width).height, revision};
    return measure.height;
}

const MessageLayout& MessageListView::layoutOf(int row) const {
    static const MessageLayout none;
    const MessageRow* r = model_->rowAt(row);
    if (!r)
        return none;
    const int width = layoutWidth();
    const quint64 revision = model_->revisionOf(row);
    KeptLayout& kept = layouts_[r->key];
    if (kept.layout && kept.width == width && kept.revision == revision)
        return *kept.layout;
    const bool queued = kept.layout != nullptr;
    kept.layout = std::make_shared<MessageLayout>(computeLayout(*r, width));
    kept.width = width;
    kept.revision = revision;
    model_->measureOf(row) = {width, kept.layout->height, revision};
    // Held here: trimming below may move the hash's entries.
    const std::shared_ptr<MessageLayout> out = kept.layout;
    if (!queued) {
        keptLayouts_.push_back(r->key);
        while (keptLayouts_.size() > kKeptLayouts) {
            const QString oldest = keptLayouts_.front();
            keptLayouts_.pop_front();
            // A key seen again later in the queue keeps its layout until that turn comes.
            if (std::find(keptLayouts_.begin(), keptLayouts_.end(), oldest) == keptLayouts_.end())
                layouts_.remove(oldest);
        }
    }
    return *out;
}

MessageHit MessageListView::hitAt(const QPoint& point, int* rowOut) const {
    const QModelIndex index = indexAt(point);
    if (rowOut)
        *rowOut = index.isValid() ? index.row() : -1;
    if (!index.isValid())
        return {};
    const QRect rect = visualRect(index);
    const MessageRow* row = model_->rowAt(index.row());
    return hitTestMessage(*row, layoutOf(index.row()), point - rect.topLeft());
}

void MessageListView::resizeEvent(QResizeEvent* event) {
    const bool atEnd = offset() >= maxExtent() - 2;
    QListView::resizeEvent(event);
    if (atEnd)
        QTimer::singleShot(0, this, [this] { scrollToBottom(); });
}

void MessageListView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    emit scrolled();
}

int MessageListView::offset() const { return verticalScrollBar()->value(); }
int MessageListView::minExtent() const { return verticalScrollBar()->minimum(); }
int MessageListView::maxExtent() const { return verticalScrollBar()->maximum(); }

void MessageListView::jumpTo(int value) {
    scrollAnim_->stop();
    verticalScrollBar()->setValue(std::clamp(value, minExtent(), maxExtent()));
}

void MessageListView::animateTo(int value, int ms) {
    scrollAnim_->stop();
    scrollAnim_->setDuration(ms);
    scrollAnim_->setStartValue(offset());
    scrollAnim_->setEndValue(std::clamp(value, minExtent(), maxExtent()));
    scrollAnim_->start();
}

bool MessageListView::bringTo30(const QString& messageId, bool animated) {
    executeDelayedItemsLayout();
    const int row = model_->rowOfMessage(messageId);
    if (row < 0)
        return false;
    const QRect rect = rowRect(row); // viewport coordinates
    const int target = offset() + rect.top() - int(viewport()->height() * 0.3);
    if (animated)
        animateTo(target);
    else
        jumpTo(target);
    return true;
}

void MessageListView::setHighlighted(std::optional<QString> messageId) {
    if (messageId == highlighted_)
        return;
    fading_ = highlighted_;
    highlighted_ = std::move(messageId);
    highlightAnim_->stop();
    highlightAnim_->setStartValue(0.0);
    highlightAnim_->setEndValue(1.0);
    highlightAnim_->start();
}

void MessageListView::toggleAudio(const QString& messageId) {
    if (audio_ && audioId_ == messageId) {
        if (audio_->isPlaying())
            audio_->pause();
        else
            audio_->play();
        viewport()->update();
        return;
    }
    audio_.reset();
    audioId_ = messageId;
    audioPos_ = 0;
    audioLen_ = 0;
    audio_ = createMediaPlayback(nullptr, false);
    if (!audio_ || !container_) {
        audioId_.clear();
        return;
    }
    audio_->onPosition = [this](qint64 ms) {
        audioPos_ = ms;
        viewport()->update();
    };
    audio_->onDuration = [this](qint64 ms) { audioLen_ = ms; };
    audio_->onPlayingChanged = [this](bool) { viewport()->update(); };
    auto urls = container_->read(chatFileUrlCacheProvider);
    kit::startDetached(
        "message_list",
        [](std::shared_ptr<ChatFileUrlCache> urls, QString id, QPointer<MessageListView> self) -> QCoro::Task<> {
            auto resolving = urls->resolve(id, false, false);
            const QString address = co_await std::move(resolving);
            if (!self || self->audioId_ != id || !self->audio_)
                co_return;
            const QUrl url(address);
            if (!isPreviewImageAddress(url))
                co_return;
            self->audio_->setSource(url);
            self->audio_->play();
        }(urls, messageId, QPointer<MessageListView>(this)));
    viewport()->update();
}

// --- input

void MessageListView::mousePressEvent(QMouseEvent* event) {
    int row = -1;
    const MessageHit hit = hitAt(event->position().toPoint(), &row);
    if (row >= 0)
        setCurrentIndex(model_->index(row));
    focusPart_ = -1;
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::RightButton) {
        secondary(row, hit);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    pressRow_ = row;
    pressHit_ = hit;
    longPressed_ = false;
    if (hit.part != MessagePart::None)
        longPress_.start();
}

void MessageListView::mouseMoveEvent(QMouseEvent* event) {
    const MessageHit hit = hitAt(event->position().toPoint());
    const bool clickable = hit.part != MessagePart::None && hit.part != MessagePart::Bubble;
    viewport()->setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (longPress_.isActive() && hitAt(event->position().toPoint()).part != pressHit_.part)
        longPress_.stop();
}

void MessageListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    longPress_.stop();
    if (longPressed_) {
        longPressed_ = false;
        return;
    }
    int row = -1;
    const MessageHit hit = hitAt(event->position().toPoint(), &row);
    if (row == pressRow_ && hit.part == pressHit_.part && hit.emoji == pressHit_.emoji)
        activate(row, hit);
    pressRow_ = -1;
}

void MessageListView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void MessageListView::keyPressEvent(QKeyEvent* event) {
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    const MessageRow* r = model_->rowAt(row);
    if (r &&
        (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() & Qt::ShiftModifier))) {
        secondary(row, {MessagePart::Bubble, {}});
        return;
    }
    const int barParts = r && !r->message().reactions.isEmpty() && r->kind != MessageRowKind::Pending
                             ? int(r->message().reactions.size()) + 2
                             : 0;
    if (r && (event->key() == Qt::Key_Right || event->key() == Qt::Key_Left) && barParts > 0) {
        const int step = event->key() == Qt::Key_Right ? 1 : -1;
        focusPart_ = std::clamp(focusPart_ + step, -1, barParts - 1);
        viewport()->update();
        return;
    }
    if (r && focusPart_ >= 0 && focusPart_ < barParts &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        const int chips = int(r->message().reactions.size());
        if (focusPart_ < chips)
            activate(row, {MessagePart::Reaction, r->message().reactions[focusPart_].emoji});
        else
            activate(row, {focusPart_ == chips ? MessagePart::ReactionAdd : MessagePart::ReactionWho, {}});
        return;
    }
    if (r && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        MessageHit hit{MessagePart::Bubble, {}};
        if (r->kind == MessageRowKind::File)
            hit.part = r->filePrefix == QLatin1String("audio") ? MessagePart::AudioToggle : MessagePart::FileContent;
        else if (r->kind == MessageRowKind::Pending)
            hit.part = MessagePart::PendingRetry;
        else if (r->replyToId())
            hit.part = MessagePart::Quote;
        else if (r->link)
            hit.part = MessagePart::Preview;
        activate(row, hit);
        return;
    }
    const QModelIndex before = currentIndex();
    QListView::keyPressEvent(event);
    if (currentIndex() != before)
        focusPart_ = -1;
}

void MessageListView::secondary(int row, const MessageHit& hit) {
    const MessageRow* r = model_->rowAt(row);
    if (!r || (r->kind != MessageRowKind::Message && r->kind != MessageRowKind::File))
        return;
    if (hit.part == MessagePart::None)
        return;
    emit reactionPickRequested(r->message().id);
}

void MessageListView::longPress(int row, const MessageHit& hit) {
    const MessageRow* r = model_->rowAt(row);
    if (!r)
        return;
    if (r->kind == MessageRowKind::Pending) {
        if (r->pending().failed && hit.part == MessagePart::PendingBubble)
            emit discardRequested(r->pending().clientMsgId);
        return;
    }
    secondary(row, hit);
}

void MessageListView::activate(int row, const MessageHit& hit) {
    const MessageRow* r = model_->rowAt(row);
    if (!r)
        return;
    const QString id = r->message().id;
    switch (hit.part) {
    case MessagePart::Reaction:
        emit reactionToggled(id, hit.emoji);
        break;
    case MessagePart::ReactionAdd:
        emit reactionPickRequested(id);
        break;
    case MessagePart::ReactionWho:
        emit reactorsRequested(id);
        break;
    case MessagePart::Quote:
        if (const auto to = r->replyToId())
            emit quoteActivated(*to);
        break;
    case MessagePart::Preview:
        if (r->link)
            emit linkActivated(*r->link);
        break;
    case MessagePart::AudioToggle:
        toggleAudio(id);
        break;
    case MessagePart::FileContent:
        if (r->filePrefix == QLatin1String("audio"))
            toggleAudio(id);
        else
            emit fileActivated(id, r->filePrefix);
        break;
    case MessagePart::PendingRetry:
    case MessagePart::PendingBubble:
        if (r->pending().failed)
            emit retryRequested(r->pending().clientMsgId);
        break;
    case MessagePart::Bubble:
    case MessagePart::None:
        break;
    }
}

// --- painting

void MessageListView::paintRow(QPainter& p, const QRect& rect, int rowIndex, bool focused) const {
    const MessageRow* row = model_->rowAt(rowIndex);
    if (!row)
        return;
    const MessageLayout& l = layoutOf(rowIndex);
    const auto& t = currentTheme();
    const auto& c = t.colors;
    const MessageLayoutEnv& e = env();
    p.save();
    p.translate(rect.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    const qreal dpr = devicePixelRatioF();

    // The jump highlight over the whole row.
    const bool lit = highlighted_ && row->message().id == *highlighted_ && row->kind != MessageRowKind::Pending;
    const bool fading = fading_ && row->message().id == *fading_ && row->kind != MessageRowKind::Pending;
    if (lit || fading) {
        QColor h = rgba(c.primaryContainer);
        h.setAlphaF(lit ? highlightLevel_ : 1.0 - highlightLevel_);
        p.fillRect(QRect(0, 0, rect.width(), l.height), h);
    }

    auto drawText = [&](const QRect& r, const QFont& f, const QColor& colour, const QString& text, int flags) {
        p.setFont(f);
        p.setPen(colour);
        // Short texts need no wrapping decision; long ones break inside a word only when it is too wide.
        if ((flags & Qt::TextWordWrap) && QFontMetrics(f).horizontalAdvance(text) > r.width())
            flags = (flags & ~Qt::TextWrapAnywhere) | messageWrapFlags(f, text, r.width());
        p.drawText(r, flags, text);
    };
    QFont smallBold = e.small;
    smallBold.setWeight(QFont::DemiBold);

    switch (row->kind) {
    case MessageRowKind::Loading:
        paintSpinner(p, l.bubble, rgba(c.primary), spinnerPhase_);
        p.restore();
        return;
    case MessageRowKind::Admin: {
        p.setPen(Qt::NoPen);
        p.setBrush(rgba(c.primaryContainer));
        p.drawRoundedRect(l.bubble, 12, 12);
        drawText(l.sender, smallBold, rgba(c.onPrimaryContainer), QStringLiteral("📣 ") + e.noticeText, Qt::AlignCenter);
        drawText(l.text, e.body, rgba(c.onPrimaryContainer), row->message().text.value_or(QString()),
                 Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere);
        p.restore();
        return;
    }
    case MessageRowKind::Pending: {
        const PendingMessage& pm = row->pending();
        if (pm.failed) {
            p.setPen(Qt::NoPen);
            p.setBrush(rgba(c.error));
            p.drawEllipse(l.pendingLead.adjusted(3, 3, -3, -3));
            drawText(l.pendingLead, smallBold, rgba(c.onError), QStringLiteral("!"), Qt::AlignCenter);
        } else {
            paintSpinner(p, l.pendingLead, rgba(c.primary), spinnerPhase_);
        }
        p.setOpacity(0.6);
        if (pm.kind == QLatin1String("sticker")) {
            p.setPen(rgba(c.onSurfaceVariant));
            paintMessageSticker(p, l.sticker, pm.text.value_or(QString()), e.stickerFallback);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(rgba(c.primary));
            p.drawRoundedRect(l.bubble, 16, 16);
            if (!l.fileIcon.isNull())
                drawText(l.fileIcon, e.small, rgba(c.onPrimary), QStringLiteral("📄"), Qt::AlignCenter);
            const QString label =
                pm.kind == QLatin1String("file") ? pm.fileName.value_or(e.fileFallback) : pm.text.value_or(QString());
            drawText(l.text, e.body, rgba(c.onPrimary), label, Qt::TextWordWrap | Qt::TextWrapAnywhere);
        }
        p.setOpacity(1);
        if (!l.pendingError.isNull() && failureText_)
            drawText(l.pendingError, e.small, rgba(c.error), failureText_(pm), Qt::AlignRight | Qt::TextWordWrap);
        p.restore();
        return;
    }
    default:
        break;
    }

    if (!l.divider.isNull()) {
        p.setPen(QPen(rgba(c.outlineVariant), 1));
        p.drawLine(QPoint(kSide, l.divider.center().y()), QPoint(l.divider.left() - 6, l.divider.center().y()));
        p.drawLine(QPoint(l.divider.right() + 6, l.divider.center().y()),
                   QPoint(rect.width() - kSide, l.divider.center().y()));
        p.setPen(Qt::NoPen);
        p.setBrush(rgba(c.surfaceContainerHigh));
        p.drawRoundedRect(l.divider, 12, 12);
        drawText(l.divider, e.small, rgba(c.onSurfaceVariant), e.readMarkText, Qt::AlignCenter);
    }
    if (!row->mine) {
        QImage avatar;
        if (row->avatar && !row->avatar->isEmpty())
            avatar = const_cast<MessageImages*>(images_)->image(MessageImages::Source::Avatar, *row->avatar);
        paintMessageAvatar(p, l.avatar, row->senderName, avatar);
        if (!l.sender.isNull()) {
            const QFontMetrics fm(e.small);
            QString name = row->senderName;
            const int roleW = row->roleName ? QFontMetrics(e.senderRole).horizontalAdvance(*row->roleName) + 8 : 0;
            name = fm.elidedText(name, Qt::ElideRight, std::max(l.sender.width() - roleW, 20));
            drawText(l.sender, smallBold, rgba(c.onSurface), name, Qt::AlignLeft | Qt::AlignVCenter);
            if (row->roleName) {
                const int x = l.sender.left() + QFontMetrics(smallBold).horizontalAdvance(name) + 8;
                drawText(QRect(x, l.sender.top(), l.sender.right() - x, l.sender.height()), e.senderRole,
                         rgba(c.onSurfaceVariant),
                         QFontMetrics(e.senderRole)
                             .elidedText(*row->roleName, Qt::ElideRight, std::max(l.sender.right() - x, 0)),
                         Qt::AlignLeft | Qt::AlignVCenter);
            }
        }
    }
    if (!l.unread.isNull())
        drawText(l.unread, smallBold, QColor(0xF5, 0x9E, 0x0B), QString::number(row->unread),
                 Qt::AlignRight | Qt::AlignBottom);
    drawText(l.time, e.small, rgba(c.onSurfaceVariant), row->timeText(),
             (row->mine ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignBottom);

    const QColor fg = row->mine ? rgba(c.onPrimary) : rgba(c.onSurface);
    auto drawQuote = [&](const QRect& q, const QColor& colour) {
        QColor bar = colour;
        bar.setAlphaF(0.6);
        p.fillRect(QRect(q.left(), q.top(), 3, q.height()), bar);
        const QFontMetrics fm(e.small);
        drawText(QRect(q.left() + 8, q.top(), q.width() - 8, fm.height()), smallBold, colour,
                 fm.elidedText((row->reply ? row->reply->label : QString()), Qt::ElideRight, q.width() - 8),
                 Qt::AlignLeft);
        QColor muted = colour;
        muted.setAlphaF(0.8);
        drawText(QRect(q.left() + 8, q.top() + fm.height() + 2, q.width() - 8, fm.height()), e.small, muted,
                 fm.elidedText((row->reply ? row->reply->preview : QString()), Qt::ElideRight, q.width() - 8),
                 Qt::AlignLeft);
    };

    if (row->kind == MessageRowKind::File) {
        const QString& prefix = row->filePrefix;
        QPainterPath clip;
        clip.addRoundedRect(l.bubble, 12, 12);
        p.setPen(QPen(rgba(c.outlineVariant), 1));
        p.setBrush(rgba(c.surfaceContainerLow));
        p.drawPath(clip);
        const QString id = row->message().id;
        if (prefix == QLatin1String("image")) {
            const bool thumb = row->message().file && row->message().file->hasThumbnail;
            const QPixmap px = const_cast<MessageImages*>(images_)->pixmap(
                thumb ? MessageImages::Source::ChatThumb : MessageImages::Source::ChatFile, id, l.bubble.size(), dpr);
            if (!px.isNull()) {
                p.save();
                p.setClipPath(clip);
                p.drawPixmap(l.bubble.topLeft(), px);
                p.restore();
            } else {
                drawText(l.bubble, e.body, rgba(c.onSurfaceVariant), QStringLiteral("🖼"), Qt::AlignCenter);
            }
        } else if (prefix == QLatin1String("video")) {
            p.save();
            p.setClipPath(clip);
            p.fillRect(l.bubble, rgba(c.surfaceContainerHighest));
            // The service's still first, else the video's own first frame; the video itself plays only in
            // the player.
            auto* images = const_cast<MessageImages*>(images_);
            const bool hasThumb = row->message().file && row->message().file->hasThumbnail;
            QPixmap px;
            if (hasThumb)
                px = images->pixmap(MessageImages::Source::ChatThumb, id, l.bubble.size(), dpr);
            if (px.isNull() && (!hasThumb || images->unusable(MessageImages::Source::ChatThumb, id)))
                px = images->videoFrame(id, l.bubble.size(), dpr);
            if (!px.isNull())
                p.drawPixmap(l.bubble.topLeft(), px);
            p.restore();
            const QRect circle(l.bubble.center() - QPoint(28, 28), QSize(56, 56));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 110));
            p.drawEllipse(circle);
            QPainterPath play;
            play.moveTo(circle.center() + QPoint(-8, -12));
            play.lineTo(circle.center() + QPoint(14, 0));
            play.lineTo(circle.center() + QPoint(-8, 12));
            play.closeSubpath();
            p.fillPath(play, Qt::white);
        } else if (prefix == QLatin1String("audio")) {
            const bool playing = audio_ && audioId_ == id && audio_->isPlaying();
            p.setPen(Qt::NoPen);
            p.setBrush(rgba(c.primary));
            p.drawEllipse(l.audioButton);
            drawText(l.audioButton, e.body, rgba(c.onPrimary), playing ? QStringLiteral("❚❚") : QStringLiteral("▶"),
                     Qt::AlignCenter);
            const QString name = row->message().file ? row->message().file->name : e.fileFallback;
            drawText(l.fileName, e.small, rgba(c.onSurface),
                     QFontMetrics(e.small).elidedText(name, Qt::ElideRight, l.fileName.width()), Qt::AlignLeft);
            p.fillRect(l.fileSize, rgba(c.outlineVariant));
            if (audioId_ == id && audioLen_ > 0) {
                QRect done = l.fileSize;
                done.setWidth(int(l.fileSize.width() * double(audioPos_) / double(audioLen_)));
                p.fillRect(done, rgba(c.primary));
            }
        } else {
            drawText(l.fileIcon, e.body, rgba(c.primary), QStringLiteral("📄"), Qt::AlignCenter);
            const QString name = row->message().file ? row->message().file->name : e.fileFallback;
            drawText(l.fileName, e.body, rgba(c.onSurface),
                     QFontMetrics(e.body).elidedText(name.isEmpty() ? e.fileFallback : name, Qt::ElideRight,
                                                     l.fileName.width()),
                     Qt::AlignLeft | Qt::AlignVCenter);
            if (!l.fileSize.isNull())
                drawText(l.fileSize, e.small, rgba(c.onSurfaceVariant),
                         formatFileSize(row->message().file ? std::optional<qint64>(row->message().file->size)
                                                            : std::nullopt),
                         Qt::AlignLeft);
        }
    } else if (row->message().isSticker()) {
        if (!l.quote.isNull()) {
            p.setPen(QPen(rgba(c.outlineVariant), 1));
            p.setBrush(rgba(c.surface));
            p.drawRoundedRect(l.quote.adjusted(-8, -8, 8, 8), 10, 10);
            drawQuote(l.quote, rgba(c.onSurface));
        }
        p.setPen(rgba(c.onSurfaceVariant));
        p.setFont(e.body);
        paintMessageSticker(p, l.sticker, row->message().text.value_or(QString()), e.stickerFallback);
    } else {
        // The text bubble: the corner nearest the sender is nearly square.
        QPainterPath bubble;
        const QRectF b = QRectF(l.bubble).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal r = 16, sq = 4;
        const qreal tl = row->mine ? r : sq, br = row->mine ? sq : r;
        bubble.moveTo(b.left() + tl, b.top());
        bubble.lineTo(b.right() - r, b.top());
        bubble.quadTo(b.right(), b.top(), b.right(), b.top() + r);
        bubble.lineTo(b.right(), b.bottom() - br);
        bubble.quadTo(b.right(), b.bottom(), b.right() - br, b.bottom());
        bubble.lineTo(b.left() + r, b.bottom());
        bubble.quadTo(b.left(), b.bottom(), b.left(), b.bottom() - r);
        bubble.lineTo(b.left(), b.top() + tl);
        bubble.quadTo(b.left(), b.top(), b.left() + tl, b.top());
        if (row->mine) {
            p.setPen(Qt::NoPen);
            p.setBrush(rgba(c.primary));
        } else {
            p.setPen(QPen(rgba(c.outlineVariant), 1));
            p.setBrush(rgba(c.surface));
        }
        p.drawPath(bubble);
        if (!l.quote.isNull()) {
            drawQuote(l.quote, fg);
            QColor rule = fg;
            rule.setAlphaF(0.2);
            p.fillRect(l.quoteRule, rule);
        }
        drawText(l.text, e.body, fg, row->message().text.value_or(QString()),
                 Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere);
        if (!l.preview.isNull() && row->link && previews_) {
            const LinkPreviewData* data = previews_->preview(*row->link);
            QPainterPath card;
            card.addRoundedRect(l.preview, 10, 10);
            p.fillPath(card, rgba(c.surfaceContainerLow));
            if (data) {
                if (!l.previewImage.isNull() && data->image) {
                    const QPixmap px = const_cast<MessageImages*>(images_)->pixmap(
                        MessageImages::Source::Preview, *data->image, l.previewImage.size(), dpr);
                    if (!px.isNull()) {
                        p.save();
                        p.setClipPath(card);
                        p.drawPixmap(l.previewImage.topLeft(), px);
                        p.restore();
                    }
                }
                QFont titleFont = e.body;
                titleFont.setWeight(QFont::DemiBold);
                if (!l.previewTitle.isNull())
                    drawText(l.previewTitle, titleFont, rgba(c.onSurface),
                             elideToLines(titleFont, data->title.value_or(QString()), l.previewTitle.width(), 2),
                             Qt::AlignLeft | Qt::AlignTop);
                if (!l.previewDescription.isNull())
                    drawText(
                        l.previewDescription, e.small, rgba(c.onSurfaceVariant),
                        elideToLines(e.small, data->description.value_or(QString()), l.previewDescription.width(), 2),
                        Qt::AlignLeft | Qt::AlignTop);
                drawText(l.previewHost, e.small, rgba(c.outline), QUrl(data->url).host(), Qt::AlignLeft);
            }
        }
    }

    // The reaction bar.
    QFont countFont = smallBold;
    countFont.setPixelSize(12);
    for (const ReactionChipBox& chip : l.chips) {
        p.setPen(QPen(chip.mine ? rgba(c.primary) : rgba(c.outlineVariant), 1));
        p.setBrush(chip.mine ? rgba(c.primaryContainer) : rgba(c.surface));
        p.drawRoundedRect(QRectF(chip.rect).adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);
        const int emojiW = QFontMetrics(e.emoji15).horizontalAdvance(chip.emoji);
        drawText(QRect(chip.rect.left() + 8, chip.rect.top(), emojiW, chip.rect.height()), e.emoji15, rgba(c.onSurface),
                 chip.emoji, Qt::AlignVCenter | Qt::AlignLeft);
        drawText(QRect(chip.rect.left() + 8 + emojiW + 4, chip.rect.top(), chip.rect.width(), chip.rect.height()),
                 countFont,
                 chip.mine ? (t.isDark() ? rgba(c.onPrimaryContainer) : rgba(c.primary)) : rgba(c.onSurfaceVariant),
                 QString::number(chip.count), Qt::AlignVCenter | Qt::AlignLeft);
    }
    for (const auto& [r, glyph] :
         {std::pair{l.reactionAdd, QStringLiteral("☺+")}, std::pair{l.reactionWho, QStringLiteral("👤")}}) {
        if (r.isNull())
            continue;
        p.setPen(QPen(rgba(c.outlineVariant), 1));
        p.setBrush(rgba(c.surface));
        p.drawEllipse(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
        drawText(r, e.small, rgba(c.onSurfaceVariant), glyph, Qt::AlignCenter);
    }
    if (focused) {
        p.setPen(QPen(rgba(c.primary), 2));
        p.setBrush(Qt::NoBrush);
        const int chips = int(l.chips.size());
        if (focusPart_ >= 0 && focusPart_ < chips)
            p.drawRoundedRect(QRectF(l.chips[std::size_t(focusPart_)].rect).adjusted(-2, -2, 2, 2), 15, 15);
        else if (focusPart_ == chips && !l.reactionAdd.isNull())
            p.drawEllipse(QRectF(l.reactionAdd).adjusted(-2, -2, 2, 2));
        else if (focusPart_ == chips + 1 && !l.reactionWho.isNull())
            p.drawEllipse(QRectF(l.reactionWho).adjusted(-2, -2, 2, 2));
        else
            p.drawRoundedRect(QRectF(l.bubble).adjusted(-3, -3, 3, 3), 14, 14);
    }
    p.restore();
}

} // namespace vl
