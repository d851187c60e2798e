#pragma once

#include "app/screens/dm/message_list/message_layout.h"
#include "app/screens/dm/message_list/message_rows.h"
#include "app/widgets/media_playback.h"
#include "kit/async/life_guard.h"

#include <QCache>
#include <QCoroTask>
#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>

class QVariantAnimation;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit
namespace services {
class MediaPlayback;
} // namespace services
class AuthImageFetch;
class LinkPreviewStore;

// Decoded images of the list by address and size; fetches go through the app's image cache and a row
// repaints when its bytes arrive.
class MessageImages final : public QObject {
    Q_OBJECT
public:
    enum class Source { Avatar, ChatFile, ChatThumb, Preview };
    MessageImages(kit::ProviderContainer* container, QObject* parent = nullptr);
    // Null until the picture is decoded for that size (or for good when the fetch or the decode failed).
    QPixmap pixmap(Source source, const QString& address, const QSize& size, qreal dpr);
    // The picture decoded off the window's thread to cover `box` device pixels; null until it is in (or for
    // good). Its arrival fires `arrived`.
    QImage image(Source source, const QString& address, const QSize& box);
    // True once the fetch ended without a picture, or its picture was refused.
    bool unusable(Source source, const QString& address);
    // A chat video's first frame, taken from its signed address; null until it is there (or for good).
    QPixmap videoFrame(const QString& messageId, const QSize& size, qreal dpr);
    // Tests grab frames without the media module.
    void setFirstFrameFactory(VideoFirstFrames::Factory factory);
    // For tests: the decodes started so far, and the fetched bytes the list holds on to.
    int decodesStarted() const { return decodesStarted_; }
    qint64 heldBytes() const;

    // The fetches the list holds on to, at most this many and this many bytes; one let go is asked of the image
    // cache again when its picture is decoded again (and fetched again when the cache let go of it too).
    static constexpr int kHeldFetches = 48;
    static constexpr qint64 kHeldFetchBytes = 16ll * 1024 * 1024;

signals:
    void arrived();

private:
    QString cacheKey(Source source, const QString& address) const;
    std::shared_ptr<AuthImageFetch> fetch(Source source, const QString& address);
    void settle(const QString& key, const AuthImageFetch* entry);
    void trimFetches();
    void refuse(const QString& key);
    QCoro::Task<> resolveVideo(QString messageId);
    QCoro::Task<> decode(QString key, QString sized, QByteArray bytes, QSize box);

    kit::ProviderContainer* container_;
    VideoFirstFrames* frames_;
    QHash<QString, QString> videoAddresses_; // message id → signed address, empty while resolving
    QHash<QString, std::shared_ptr<AuthImageFetch>> fetches_;
    std::deque<QString> fetchOrder_; // the keys of fetches_, least recently painted first
    QCache<QString, QPixmap> scaled_;
    QCache<QString, QImage> decoded_; // by address and box
    QSet<QString> decoding_;          // addresses and boxes being decoded
    // Addresses whose fetch failed or whose picture is unreadable, past the pixel bound or too large to keep:
    // they show their failure face and are not asked again.
    QSet<QString> refused_;
    int decodesStarted_ = 0;
    kit::LifeGuard guard_;
};

class MessageListView;

// Paints rows from their cached layout; the size hint is the cached height.
class MessageDelegate final : public QStyledItemDelegate {
public:
    explicit MessageDelegate(MessageListView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    MessageListView* view_;
};

// The conversation: one painted row per message, laid out once per width and look.
class MessageListView final : public QListView {
    Q_OBJECT
public:
    explicit MessageListView(kit::ProviderContainer* container, QWidget* parent = nullptr);
    ~MessageListView() override;

    MessageListModel* messageModel() const { return model_; }
    void setMyUserId(const QString& id) { myUserId_ = id; }
    const QString& myUserId() const { return myUserId_; }
    void setRows(std::vector<MessageRow> rows);
    // Link previews under texts (wide windows with previews switched on).
    void setShowPreviews(bool show);
    // A failed pending message's failure text.
    void setFailureText(std::function<QString(const PendingMessage&)> text) { failureText_ = std::move(text); }

    // The layout of a row at the current width (cached).
    const MessageLayout& layoutOf(int row) const;
    // The row's height at the current width (cached for every row).
    int heightOf(int row) const;
    QRect rowRect(int row) const { return visualRect(model_->index(row)); }
    MessageHit hitAt(const QPoint& viewportPoint, int* row = nullptr) const;

    void setHighlighted(std::optional<QString> messageId);
    const std::optional<QString>& highlighted() const { return highlighted_; }

    int offset() const;
    int minExtent() const;
    int maxExtent() const;
    void jumpTo(int offset);
    void animateTo(int offset, int ms = 300);
    void scrollToBottom() {
        layoutNow();
        jumpTo(maxExtent());
    }
    // Lays out rows whose heights changed now instead of on the next turn of the event loop.
    void layoutNow() { executeDelayedItemsLayout(); }
    // Puts the message's row 30 % from the top; false when it is not in the list.
    bool bringTo30(const QString& messageId, bool animated);

    MessageImages& images() { return *images_; }
    LinkPreviewStore* previews() const { return previews_; }
    // The run's store is used by default; tests hand in their own.
    void setPreviewStore(LinkPreviewStore* store);

    // The row being played, if any (one audio player for the whole list).
    const QString& playingAudio() const { return audioId_; }
    // The piece of the current row the keyboard is on: -1 the bubble, then the reaction bar's pieces.
    int keyboardPart() const { return focusPart_; }
    void toggleAudio(const QString& messageId);
    // Does what a click on the row's piece does (accessibility's press).
    void pressPart(int row, const MessageHit& hit) { activate(row, hit); }

signals:
    void reactionPickRequested(const QString& messageId);
    void reactionToggled(const QString& messageId, const QString& emoji);
    void reactorsRequested(const QString& messageId);
    void quoteActivated(const QString& repliedToId);
    void linkActivated(const QString& url);
    void fileActivated(const QString& messageId, const QString& prefix);
    void retryRequested(const QString& clientMsgId);
    void discardRequested(const QString& clientMsgId);
    void scrolled();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    friend class MessageDelegate;
    void paintRow(QPainter& p, const QRect& rect, int row, bool focused) const;
    // The spinner turns while a row loads or a picture painted is still on its way.
    void updateSpinner();
    void activate(int row, const MessageHit& hit);
    void longPress(int row, const MessageHit& hit);
    void secondary(int row, const MessageHit& hit);
    void invalidateKey(const QString& key);
    const MessageLayoutEnv& env() const;
    mutable std::optional<MessageLayoutEnv> env_; // fonts and texts, dropped at theme and language changes

    kit::ProviderContainer* container_;
    MessageListModel* model_;
    MessageDelegate* delegate_;
    MessageImages* images_;
    LinkPreviewStore* previews_ = nullptr;
    QString myUserId_;
    bool showPreviews_ = false;
    std::function<QString(const PendingMessage&)> failureText_;
    // Heights of every row sit beside the rows in the model; whole layouts only for the rows painted lately.
    struct KeptLayout {
        int width = -1;
        quint64 revision = 0;
        std::shared_ptr<MessageLayout> layout;
    };
    static constexpr std::size_t kKeptLayouts = 256;
    int layoutWidth() const;
    MessageLayout computeLayout(const MessageRow& row, int width) const;
    // Every row measures and lays out again.
    void forgetLayouts();
    mutable QHash<QString, KeptLayout> layouts_;
    mutable std::deque<QString> keptLayouts_;
    std::optional<QString> highlighted_;
    std::optional<QString> fading_;
    double highlightLevel_ = 0;
    QVariantAnimation* highlightAnim_;
    QVariantAnimation* scrollAnim_;
    // Left and right move the keyboard between the bubble (-1) and the reaction bar's pieces of the current
    // row: its chips, then add, then who.
    int focusPart_ = -1;
    QTimer longPress_;
    int pressRow_ = -1;
    MessageHit pressHit_;
    bool longPressed_ = false;
    QTimer spinner_;
    int spinnerPhase_ = 0;
    bool rowsSpinning_ = false;
    mutable bool pictureLoading_ = false; // the last paint drew a picture's loading face
    std::unique_ptr<services::MediaPlayback> audio_;
    QString audioId_;
    qint64 audioPos_ = 0;
    qint64 audioLen_ = 0;
    kit::LifeGuard guard_;
};

} // namespace vl
