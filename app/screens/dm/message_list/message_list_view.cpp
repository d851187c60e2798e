/*
 * Shows a conversation as a list of rows, loads the pictures in them and turns mouse and keyboard
 * input into signals. Rows enter through setRows; the delegate asks for heights, which are
 * remembered in the model, while painting and hit testing share fuller layouts kept by row key.
 * Painting also drives loading: a picture that is not there yet starts its fetch or decode and
 * comes back empty, and its arrival repaints the viewport, so a later paint finds it. Whatever
 * changes fonts, texts or previews has to drop the cached environment, layouts and measures
 * together.
 */
#include "app/screens/dm/message_list/message_list_view.h"

#include "app/api/file_api.h"
#include "app/chat/chat_files.h"
#include "app/chat/link_preview/link_preview.h"
#include "app/screens/dm/message_list/file_bubble.h"
#include "app/screens/dm/message_list/message_list_accessible.h"
#include "app/screens/dm/message_list/message_list_seams.h"
#include "app/screens/dm/message_list/message_row_painter.h"
#include "app/screens/dm/reactions/reaction_views.h"
#include "app/images/user_avatar.h"
#include "app/images/auth_image.h"
#include "app/images/image_decoder.h"
#include "app/images/kept_image.h"
#include "app/screens/dm/widgets/chat_file_image.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/widgets/media_playback.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QUrl>
#include <QVariantAnimation>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace vl {

namespace {

const QString kChatFilePrefix = QStringLiteral("vl-chat-file:");
const QString kPreviewPrefix = QStringLiteral("vl-link-preview:");

// A linked page's image through the preview client's bounded fetch (public hosts, http and https).
class PreviewImageApi final : public FileApi {
public:
    explicit PreviewImageApi(std::shared_ptr<LinkPreviewApi> api) : api_(std::move(api)) {}
    // The address arrives with the prefix of its cache key, which is cut off before the check. A
    // refused address and an answer without bytes are both reported by throwing.
    QCoro::Task<QByteArray> imageBytes(QString uri) override {
        const QString address = uri.mid(kPreviewPrefix.size());
        if (!isPreviewImageAddress(QUrl(address)))
            throw std::runtime_error("preview image is not http or https");
        // The coroutine holds its own reference to the client, so the request does not depend on
        // this object while it is suspended.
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

using kit::theme::currentTheme;

// The part of a picture that covering `box` shows. A cover decode of a long strip is the whole strip, at
// its own size, for the sliver drawn; only that sliver is kept. A picture within the box is kept whole.
QImage coveredPart(const QImage& image, const QSize& box) {
    if (box.isEmpty() || (image.width() <= box.width() && image.height() <= box.height()))
        return image;
    // Finds the largest area of the box's shape that fits the picture. For a 200 x 4000 strip and
    // a 400 x 400 box that is 200 x 200, copied from (0, 1900); the copy has its own pixels, so
    // the strip's memory can go.
    const QSize part = box.scaled(image.size(), Qt::KeepAspectRatio);
    if (part.width() >= image.width() && part.height() >= image.height())
        return image;
    return image.copy(QRect(QPoint((image.width() - part.width()) / 2, (image.height() - part.height()) / 2), part));
}

// Scales until both sides reach the device size, then cuts out the middle. A 300 x 100 image for
// 100 x 100 at ratio 2 is scaled to 600 x 200 and cut from x = 200 to 200 x 200 pixels.
QPixmap cover(const QImage& image, const QSize& size, qreal dpr) {
    const QSize px = size * dpr;
    const QImage scaled = image.scaled(px, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap out = QPixmap::fromImage(
        scaled.copy((scaled.width() - px.width()) / 2, (scaled.height() - px.height()) / 2, px.width(), px.height()));
    out.setDevicePixelRatio(dpr);
    return out;
}

} // namespace

// --- images

MessageImages::MessageImages(kit::ProviderContainer* container, QObject* parent)
    : QObject(parent), container_(container), frames_(new VideoFirstFrames(this)) {
    // Entries are charged with their keptBytes, so the bounds are 24 MiB of finished pixmaps and
    // 48 MiB of decoded images.
    scaled_.setMaxCost(24 * 1024 * 1024);
    decoded_.setMaxCost(48 * 1024 * 1024);
    connect(frames_, &VideoFirstFrames::finished, this, &MessageImages::arrived);
}

// Deleting the old object also ends its connection, so the new one has to be connected again or
// its frames would never cause a repaint.
void MessageImages::setFirstFrameFactory(VideoFirstFrames::Factory factory) {
    delete frames_;
    frames_ = new VideoFirstFrames(this, std::move(factory));
    connect(frames_, &VideoFirstFrames::finished, this, &MessageImages::arrived);
}

// Asking has an effect: an address not seen before starts its fetch here. One still pending counts
// as usable, so the answer can turn to true later.
bool MessageImages::unusable(Source source, const QString& address) {
    if (refused_.contains(cacheKey(source, address)))
        return true;
    auto entry = fetch(source, address);
    if (!entry || entry->state() == AuthImageFetch::State::Failed)
        return true;
    return entry->state() == AuthImageFetch::State::Done && entry->bytes().isEmpty();
}

// Runs once per message, because videoFrame puts an empty entry in the map before starting it.
// That entry is then replaced by the address or by a "-".
QCoro::Task<> MessageImages::resolveVideo(QString messageId) {
    const kit::LifeToken alive = guard_.token();
    auto urls = container_->read(chatFileUrlCacheProvider);
    QString address;
    try {
        auto resolving = urls->resolve(messageId, false, false);
        address = co_await std::move(resolving);
    } catch (const std::exception& e) {
        qWarning("[message_list] video address failure: %s", e.what());
    }
    // The wait can outlast this object, so the token is checked before a member is touched.
    if (!alive)
        co_return;
    // An address that never resolves stays marked, so the row shows its placeholder.
    videoAddresses_.insert(messageId, address.isEmpty() ? QStringLiteral("-") : address);
    emit arrived();
}

// The map entry tells how far a message has come: none starts the lookup, an empty one means it is
// under way, and a filled one is tried as an address. The result is an empty pixmap until a frame
// is there.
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
    // The cache owns the copy it is given and may delete it at once if it costs too much, so the
    // caller gets `out` and not the cached object.
    scaled_.insert(key, new QPixmap(out), int(keptBytes(out)));
    return out;
}

// Keeps the sources apart in the shared maps. Chat file 7 becomes "vl-chat-file:7:f" in full and
// "vl-chat-file:7:t" as a thumbnail, while an avatar's address is its own key.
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

// Gives the held fetch for this key or starts one; the result is null without a container, for a
// refused key, or when the source hands out no fetch. fetches_ and fetchOrder_ must hold the same
// keys, with the one asked for longest ago at the front.
std::shared_ptr<AuthImageFetch> MessageImages::fetch(Source source, const QString& address) {
    const QString key = cacheKey(source, address);
    if (auto found = fetches_.find(key); found != fetches_.end()) {
        // Painted again: the last to be let go.
        fetchOrder_.erase(std::find(fetchOrder_.begin(), fetchOrder_.end(), key));
        fetchOrder_.push_back(key);
        return *found;
    }
    if (!container_ || refused_.contains(key))
        return nullptr;
    std::shared_ptr<AuthImageFetch> entry;
    if (source == Source::Avatar)
        entry = fetchAvatarImage(*container_, address);
    else if (source == Source::Preview)
        entry = AuthImageCache::instance().bytesOf(
            std::make_shared<PreviewImageApi>(container_->read(linkPreviewApiProvider)), key);
    else
        entry = fetchChatFileImage(*container_, address, source == Source::ChatThumb);
    if (!entry)
        return nullptr;
    fetches_.insert(key, entry);
    fetchOrder_.push_back(key);
    // The lambda holds a raw pointer because a shared one, stored in the entry's own connection,
    // would keep the entry alive. settle compares the pointer with the held entry before using it.
    if (entry->state() == AuthImageFetch::State::Pending)
        connect(entry.get(), &AuthImageFetch::finished, this, [this, key, raw = entry.get()] {
            settle(key, raw);
            emit arrived();
        });
    else
        settle(key, entry.get());
    // settle may have just refused the key and taken it out of the map; the caller still gets the
    // entry and can read its state.
    return entry;
}

// A fetch that is no longer the one held under its key changes nothing here.
void MessageImages::settle(const QString& key, const AuthImageFetch* entry) {
    const auto held = fetches_.find(key);
    if (held == fetches_.end() || held->get() != entry)
        return;
    // A fetch that failed or brought nothing is remembered by its address alone.
    if (entry->state() == AuthImageFetch::State::Failed ||
        (entry->state() == AuthImageFetch::State::Done && entry->bytes().isEmpty())) {
        refuse(key);
        return;
    }
    // Trimmed at this point because the bytes of a fetch count from the moment it is done.
    trimFetches();
}

// Drops settled fetches until both the count and the byte bound are met. With a, b, c in the queue
// and a still pending, a is skipped, b goes and c stays, even if the bounds are still exceeded.
void MessageImages::trimFetches() {
    qint64 bytes = 0;
    for (const auto& entry : std::as_const(fetches_))
        bytes += entry->bytes().size();
    // The oldest first; one still on its way holds no bytes yet, and the newest stays for the row asking for it.
    for (auto it = fetchOrder_.begin(); it != fetchOrder_.end() && std::next(it) != fetchOrder_.end() &&
                                        (int(fetchOrder_.size()) > kHeldFetches || bytes > kHeldFetchBytes);) {
        const auto entry = fetches_.value(*it);
        if (entry && entry->state() == AuthImageFetch::State::Pending) {
            ++it;
            continue;
        }
        if (entry)
            bytes -= entry->bytes().size();
        // The key is read from the queue entry, so the map is cleared before that entry is erased.
        fetches_.remove(*it);
        it = fetchOrder_.erase(it);
    }
}

void MessageImages::refuse(const QString& key) {
    // Only addresses, but a list that lives long sees many: past a few thousand they are asked once more.
    if (refused_.size() >= 4096)
        refused_.clear();
    refused_.insert(key);
    // The two containers hold the same keys, so a hit in the map means the search in the queue
    // succeeds; erasing at end() would be undefined.
    if (fetches_.remove(key) > 0)
        fetchOrder_.erase(std::find(fetchOrder_.begin(), fetchOrder_.end(), key));
}

// Decoded images are kept per box, so one address may be held at several sizes. The cache is asked
// before the refused set, and a size already decoded still shows after its address was refused for
// another one.
QImage MessageImages::image(Source source, const QString& address, const QSize& box) {
    const QString key = cacheKey(source, address);
    const QString sized = key + QStringLiteral("@%1x%2").arg(box.width()).arg(box.height());
    if (QImage* held = decoded_.object(sized))
        return *held;
    if (refused_.contains(key))
        return {};
    auto entry = fetch(source, address);
    if (!entry || entry->state() != AuthImageFetch::State::Done || entry->bytes().isEmpty())
        return {};
    // Repaints come while a decode is running; the set keeps them from starting the same one
    // again.
    if (!decoding_.contains(sized)) {
        decoding_.insert(sized);
        kit::startDetached("message_list", decode(key, sized, entry->bytes(), box));
    }
    return {};
}

// Counts the encoded bytes of held fetches; decoded images and pixmaps are bounded by their own
// caches.
qint64 MessageImages::heldBytes() const {
    qint64 total = 0;
    for (const auto& entry : fetches_)
        total += entry->bytes().size();
    return total;
}

// Takes its arguments by value because it goes on after the caller has returned. The bytes stay
// valid even if the fetch they came from is trimmed meanwhile.
QCoro::Task<> MessageImages::decode(QString key, QString sized, QByteArray bytes, QSize box) {
    const kit::LifeToken alive = guard_.token();
    ++decodesStarted_;
    auto decoding = decodeImage(std::move(bytes), box, Qt::KeepAspectRatioByExpanding, alive);
    const DecodedImage decoded = co_await std::move(decoding);
    if (!alive)
        co_return;
    // Cleared before the early return below; otherwise a decode without an answer would block
    // later attempts at this size.
    decoding_.remove(sized);
    if (decoded.unanswered)
        co_return; // its worker failed, which says nothing of the picture: the next paint asks again
    // Cut down before its cost is counted, so a long strip is charged for the part shown. The byte
    // count is limited to INT_MAX before the cast, since a larger one would wrap and could pass
    // for a small cost.
    const QImage kept = decoded.image.isNull() ? QImage() : withoutText(coveredPart(decoded.image, box));
    // Unreadable, past the pixel bound, or larger than the whole cache even as shown: the row shows what it shows
    // for a failed fetch, rather than decoding again at every repaint an image the cache would not take.
    if (kept.isNull() || !decoded_.insert(sized, new QImage(kept), int(std::min<qint64>(keptBytes(kept), INT_MAX))))
        refuse(key);
    emit arrived();
}

// Looks for the finished pixmap first, then for the decoded image, which in turn needs the fetched
// bytes. The box passed on is in device pixels: 100 x 50 at ratio 1.5 asks for 150 x 75.
QPixmap MessageImages::pixmap(Source source, const QString& address, const QSize& size, qreal dpr) {
    const QString key =
        cacheKey(source, address) + QStringLiteral("@%1x%2x%3").arg(size.width()).arg(size.height()).arg(dpr);
    if (QPixmap* held = scaled_.object(key))
        return *held;
    const QImage decoded = image(source, address, size * dpr);
    if (decoded.isNull())
        return {};
    QPixmap out = cover(decoded, size, dpr);
    scaled_.insert(key, new QPixmap(out), int(keptBytes(out)));
    return out;
}

// --- delegate

MessageDelegate::MessageDelegate(MessageListView* view) : QStyledItemDelegate(view), view_(view) {}

void MessageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool focused = (option.state & QStyle::State_HasFocus) && view_->hasFocus();
    view_->paintRow(*painter, option.rect, index.row(), focused);
}

// The floor of 120 is the one layoutWidth uses, so the width reported is the width the height was
// measured for.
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
    bindText(
        this, [](const AppLocalizations& l) { return l.mlMessages(); },
        [this](const QString& name) { setAccessibleName(name); });
    setModel(model_);
    setItemDelegate(delegate_);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(NoSelection);
    setResizeMode(Adjust);
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, moves arrive only while a button is held, and the hand cursor would not
    // follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    if (container_)
        setPreviewStore(&linkPreviewStore(*container_));
    // A picture's arrival repaints the viewport and does not measure the rows again.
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
    // The flag is set before the action so that the release that follows is swallowed and does not
    // also count as a click.
    connect(&longPress_, &QTimer::timeout, this, [this] {
        longPressed_ = true;
        longPress(pressRow_, pressHit_);
    });
    // Twelve phases of 80 ms make one turn in 960 ms.
    spinner_.setInterval(80);
    connect(&spinner_, &QTimer::timeout, this, [this] {
        spinnerPhase_ = (spinnerPhase_ + 1) % 12;
        viewport()->update();
    });
    // The cached environment holds fonts of the old theme, and heights depend on them. It is
    // dropped with the layouts and measures before the relayout asks for new heights.
    connect(&kit::theme::ThemeManager::instance(), &kit::theme::ThemeManager::themeChanged, this, [this] {
        env_.reset();
        forgetLayouts();
        scheduleDelayedItemsLayout();
        viewport()->update();
    });
    installMessageListAccessibility(this);
}

MessageListView::~MessageListView() = default;

// The store is not owned and may be null. The old one is disconnected first, so its later changes
// do not reach this list.
void MessageListView::setPreviewStore(LinkPreviewStore* store) {
    if (previews_)
        disconnect(previews_, nullptr, this, nullptr);
    previews_ = store;
    // Several rows can link to the same address, so the search goes on after the first match.
    if (previews_)
        connect(previews_, &LinkPreviewStore::changed, this, [this](const QString& address) {
            for (const MessageRow& row : model_->rows())
                if (row.link() == address)
                    invalidateKey(row.key());
        });
    // previewOf in the cached environment captured the old store's pointer, so it has to be built
    // anew.
    env_.reset();
    forgetLayouts();
}

void MessageListView::setRows(std::vector<MessageRow> rows) {
    bool spinning = false;
    for (const auto& r : rows)
        spinning =
            spinning || r.kind == MessageRowKind::Loading || (r.kind == MessageRowKind::Pending && !r.pending().failed);
    // The rows are moved away here, so whether one of them needs the spinner is worked out before.
    model_->setRows(std::move(rows));
    // No kept layout outlives its row.
    for (auto it = layouts_.begin(); it != layouts_.end();)
        it = model_->rowOfKey(it.key()) >= 0 ? std::next(it) : layouts_.erase(it);
    rowsSpinning_ = spinning;
    updateSpinner();
}

// Calling start() on a running timer restarts its interval. As this runs after each paint, paints
// less than 80 ms apart would then keep it from firing.
void MessageListView::updateSpinner() {
    const bool spinning = rowsSpinning_ || pictureLoading_;
    if (spinning && !spinner_.isActive())
        spinner_.start();
    else if (!spinning)
        spinner_.stop();
}

void MessageListView::paintEvent(QPaintEvent* event) {
    // Cleared before the rows are painted; paintRow hands out a pointer to it, so afterwards it
    // tells whether this paint met a picture still loading. The spinner thus stops once no row
    // needs it.
    pictureLoading_ = false;
    QListView::paintEvent(event);
    updateSpinner();
}

void MessageListView::setShowPreviews(bool show) {
    if (show == showPreviews_)
        return;
    showPreviews_ = show;
    env_.reset();
    forgetLayouts();
    scheduleDelayedItemsLayout();
}

// Drops what is known of one row and leaves the others measured. A key without a row loses its
// kept layout and causes no relayout.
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

// Built on first use and kept until a change of theme, font, language or previews resets it, since
// every layout and paint asks for it.
const MessageLayoutEnv& MessageListView::env() const {
    if (env_)
        return *env_;
    MessageLayoutEnv& e = env_.emplace();
    const auto& t = currentTheme();
    e.body = t.font(kit::theme::TextRole::BodyMedium, font());
    e.small = t.font(kit::theme::TextRole::BodySmall, font());
    e.senderRole = e.small;
    // One pixel below the small text but not under 9: 12 gives 11, and 9 stays 9.
    e.senderRole.setPixelSize(std::max(9, e.small.pixelSize() - 1));
    e.emoji15 = reactionEmojiFont(15);
    e.showPreviews = showPreviews_;
    LinkPreviewStore* store = previews_;
    // A preview counts only once it is ready. Until then the row is laid out without it, and the
    // store's change signal has the row measured again.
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

// Tooltips depend on the part under the pointer, not on the row, so they are answered here and
// kept from the base class. A part without a tip hides the one still showing.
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

// The cached environment holds translated texts and fonts derived from this widget's own, so both
// events make it stale.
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
        // Works on a copy, because the failure text belongs to this row and must not stay in the
        // environment the others share.
        MessageLayoutEnv e = env();
        e.failureText = failureText_(r.pending());
        return layoutMessageRow(r, width, e, myUserId_);
    }
    MessageLayout out = layoutMessageRow(r, width, env(), myUserId_);
    // Every row is measured when the room opens: its sticker is drawn before a frame shows it.
    if (r.kind == MessageRowKind::Message && !out.sticker.isNull() && r.message().isSticker())
        prepareMessageSticker(out.sticker, r.message().text.value_or(QString()), devicePixelRatioF());
    return out;
}

int MessageListView::layoutWidth() const { return std::max(viewport()->width(), 120); }

// The three go together: the queue names keys of the layout map, and old measures would keep their
// heights. No relayout is scheduled here; that is left to the caller.
void MessageListView::forgetLayouts() {
    layouts_.clear();
    keptLayouts_.clear();
    model_->forgetMeasures();
}

// Keeps just the number, in the model, with the width it was measured for; the layout behind it is
// thrown away. Another viewport width makes the measure stale without having to be cleared. A
// missing row has height 0.
int MessageListView::heightOf(int row) const {
    const MessageRow* r = model_->rowAt(row);
    if (!r)
        return 0;
    const int width = layoutWidth();
    MessageListModel::Measure& measure = model_->measureOf(row);
    if (measure.width != width)
        measure = {width, computeLayout(*r, width).height};
    return measure.height;
}

// The reference holds until this row's layout is replaced, trimmed or forgotten, so use it at once
// and do not store it. A missing row gets a shared empty layout.
const MessageLayout& MessageListView::layoutOf(int row) const {
    static const MessageLayout none;
    const MessageRow* r = model_->rowAt(row);
    if (!r)
        return none;
    const int width = layoutWidth();
    const quint64 revision = model_->revisionOf(row);
    KeptLayout& kept = layouts_[r->key()];
    // A kept layout is good for one width and one revision of its row; a change in either computes
    // it again in the same slot.
    if (kept.layout && kept.width == width && kept.revision == revision)
        return *kept.layout;
    const bool queued = kept.layout != nullptr;
    kept.layout = std::make_shared<MessageLayout>(computeLayout(*r, width));
    kept.width = width;
    kept.revision = revision;
    // The measure is renewed as well, so the height the list reports matches the layout being
    // painted.
    model_->measureOf(row) = {width, kept.layout->height};
    // Held here: trimming below may move the hash's entries.
    const std::shared_ptr<MessageLayout> out = kept.layout;
    // A layout dropped elsewhere leaves its key in the queue, and computing it again adds the key
    // a second time. With a, b, a queued, dropping the first a leaves its layout alone, and the
    // next turn removes b's.
    if (!queued) {
        keptLayouts_.push_back(r->key());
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

// Takes viewport coordinates and makes them relative to the row's top left corner, where layouts
// start. Outside the rows, rowOut becomes -1 and the hit is empty.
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
    // Read before the base class changes the scroll range. Two pixels are allowed for: 998 of 1000
    // counts as the end, 997 does not. The scroll itself waits for the next turn of the event
    // loop, after this resize has been handled.
    const bool atEnd = offset() >= maxExtent() - 2;
    QListView::resizeEvent(event);
    if (atEnd)
        QTimer::singleShot(0, this, [this] { scrollToBottom(); });
}

void MessageListView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    // Sent after the base class has moved the content, for the scroll bar, the wheel and the
    // animation alike.
    emit scrolled();
}

int MessageListView::offset() const { return verticalScrollBar()->value(); }
int MessageListView::minExtent() const { return verticalScrollBar()->minimum(); }
int MessageListView::maxExtent() const { return verticalScrollBar()->maximum(); }

void MessageListView::jumpTo(int value) {
    // A running animation would overwrite the new value at its next step.
    scrollAnim_->stop();
    verticalScrollBar()->setValue(std::clamp(value, minExtent(), maxExtent()));
}

void MessageListView::animateTo(int value, int ms) {
    scrollAnim_->stop();
    scrollAnim_->setDuration(ms);
    scrollAnim_->setStartValue(offset());
    // Clamped to the range as it is now; a range that changes during the animation does not move
    // the target.
    scrollAnim_->setEndValue(std::clamp(value, minExtent(), maxExtent()));
    scrollAnim_->start();
}

bool MessageListView::bringTo30(const QString& messageId, bool animated) {
    // Changes still waiting for a relayout would give an old position for the row.
    executeDelayedItemsLayout();
    const int row = model_->rowOfMessage(messageId);
    if (row < 0)
        return false;
    const QRect rect = rowRect(row); // viewport coordinates
    // With the viewport 600 high, the offset at 1000 and the row's top at 400, the target is 1000
    // + 400 - 180 = 1220, which puts the row 180 below the top edge. Near either end the clamp
    // wins and the row stands elsewhere.
    const int target = offset() + rect.top() - int(viewport()->height() * 0.3);
    if (animated)
        animateTo(target);
    else
        jumpTo(target);
    return true;
}

// One animation serves two rows: the new one fades in while the previous one fades out. Passing
// nothing just fades out the current row. A change in mid-fade drops the older fading row at once.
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

// The list has one player. The same message switches between playing and paused; another message
// replaces the player and starts from zero.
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
    // The lambda captures nothing and takes what it needs as parameters, because those are kept in
    // the coroutine while captures would die with the temporary lambda at the first wait.
    kit::startDetached("message_list",
                       [](std::shared_ptr<ChatFileUrlCache> urls, QString id, kit::LifeToken alive,
                          MessageListView* self) -> QCoro::Task<> {
                           auto resolving = urls->resolve(id, false, false);
                           const QString address = co_await std::move(resolving);
                           // The token comes first, since `self` may be gone. After that, another
                           // message may have been chosen during the wait, and its player must not
                           // get this address.
                           if (!alive || self->audioId_ != id || !self->audio_)
                               co_return;
                           const QUrl url(address);
                           if (!isPreviewImageAddress(url))
                               co_return;
                           self->audio_->setSource(url);
                           self->audio_->play();
                       }(urls, messageId, guard_.token(), this));
    viewport()->update();
}

// --- input

void MessageListView::mousePressEvent(QMouseEvent* event) {
    // The base class is not called, so the current row and the focus are set by hand. A right
    // click acts on the press, while a left click is remembered here and decided at the release or
    // by the long press timer.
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
    // Sliding off the pressed part calls off the long press; moving within it does not.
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
    // A click counts when press and release meet the same part of the same row, and for reactions
    // the same emoji. Pressing one chip and letting go on its neighbour does nothing.
    if (row == pressRow_ && hit.part == pressHit_.part && hit.emoji == pressHit_.emoji)
        activate(row, hit);
    pressRow_ = -1;
}

// Qt sends the second press of a quick pair as a double click. Without this, the release after it
// would find no pressed row and the second click would be lost.
void MessageListView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void MessageListView::keyPressEvent(QKeyEvent* event) {
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    const MessageRow* r = model_->rowAt(row);
    if (r &&
        (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() & Qt::ShiftModifier))) {
        secondary(row, {MessagePart::Bubble, {}});
        return;
    }
    // The reaction bar has a stop for each chip plus two: with 3 chips, 0 to 2 are the chips, 3
    // adds a reaction and 4 shows who reacted. A focusPart_ of -1 stands for the row as a whole.
    const int barParts = r && !r->message().reactions.isEmpty() && r->kind != MessageRowKind::Pending
                             ? int(r->message().reactions.size()) + 2
                             : 0;
    if (r && (event->key() == Qt::Key_Right || event->key() == Qt::Key_Left) && barParts > 0) {
        const int step = event->key() == Qt::Key_Right ? 1 : -1;
        focusPart_ = std::clamp(focusPart_ + step, -1, barParts - 1);
        viewport()->update();
        return;
    }
    // Tested before the general Enter handling below, which would otherwise act on the row and
    // ignore the chosen stop.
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
        // Enter has one action per row, and the first match wins: a reply that also holds a link
        // jumps to the quoted message and does not open the link.
        MessageHit hit{MessagePart::Bubble, {}};
        if (r->kind == MessageRowKind::File)
            hit.part = r->filePrefix() == QLatin1String("audio") ? MessagePart::AudioToggle : MessagePart::FileContent;
        else if (r->kind == MessageRowKind::Pending)
            hit.part = MessagePart::PendingRetry;
        else if (r->replyToId())
            hit.part = MessagePart::Quote;
        else if (r->link())
            hit.part = MessagePart::Preview;
        activate(row, hit);
        return;
    }
    const QModelIndex before = currentIndex();
    QListView::keyPressEvent(event);
    // The stop was counted on the old row's reaction bar and means nothing on the new one.
    if (currentIndex() != before)
        focusPart_ = -1;
}

// Shared by right click, menu key and long press. Dates, dividers and other rows that are neither
// message nor file are left out, and so is the empty space beside a bubble.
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
    // Holding the bubble of a failed message asks to discard it. One still being sent ignores the
    // press, and other rows act as on a right click.
    if (r->kind == MessageRowKind::Pending) {
        if (r->pending().failed && hit.part == MessagePart::PendingBubble)
            emit discardRequested(r->pending().clientMsgId);
        return;
    }
    secondary(row, hit);
}

// Mouse and keyboard both end here, so they cause the same signals. The row is looked up again,
// and one that no longer exists is ignored.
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
        if (r->link())
            emit linkActivated(*r->link());
        break;
    case MessagePart::AudioToggle:
        toggleAudio(id);
        break;
    case MessagePart::FileContent:
        if (r->filePrefix() == QLatin1String("audio"))
            toggleAudio(id);
        else
            emit fileActivated(id, r->filePrefix());
        break;
    case MessagePart::PendingRetry:
    case MessagePart::PendingBubble:
        // While a message is still being sent there is nothing to retry, so the click has no
        // effect.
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
    // Gathers what changes between paints without changing a height, such as playback, highlight
    // and focus, so that a repaint can use the kept layout as it is.
    RowPaintState state;
    state.images = images_;
    state.previews = previews_;
    state.failureText = &failureText_;
    state.spinnerPhase = spinnerPhase_;
    if (row->kind != MessageRowKind::Pending) {
        const QString& id = row->message().id;
        // The levels of the two rows add up to 1: at 0.25 the new row has 0.25 and the fading one
        // 0.75.
        if (highlighted_ && id == *highlighted_)
            state.highlight = highlightLevel_;
        else if (fading_ && id == *fading_)
            state.highlight = 1.0 - highlightLevel_;
    }
    state.playingAudio = audioId_;
    state.audioPlaying = audio_ && audio_->isPlaying();
    state.audioPos = audioPos_;
    state.audioLen = audioLen_;
    state.focused = focused;
    state.focusPart = focusPart_;
    state.dpr = devicePixelRatioF();
    // Handed out as a pointer so the row painter can report a picture still loading; paintEvent
    // reads it once the rows are done.
    state.pictureLoading = &pictureLoading_;
    paintMessageRow(p, rect, *row, layoutOf(rowIndex), env(), state);
}

} // namespace vl
