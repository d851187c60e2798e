#pragma once

#include "app/widgets/media_playback.h"
#include "app/api/dto/widget_config_dto.h"
#include "app/images/image_decoder.h"
#include "kit/async/life_guard.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QLabel;

namespace vl {

class FileApi;
class ProgressRing;
class VideoDownloadStrip;
class VideoRelay;

namespace kit {
class ProviderContainer;
} // namespace kit

// The 4 x 5 colour matrix of an image filter, row by row (red, green, blue, alpha out; the fifth column is
// an offset in 0..255 units). Unknown names give the identity.
using ColorMatrix = std::array<double, 20>;
const ColorMatrix& imageFilterMatrix(const QString& name);
// The image with the matrix applied to every pixel.
QImage applyColorMatrix(const QImage& image, const ColorMatrix& matrix);

// "opacity" in percent, clamped to 0..100, as 0..1; 1 when missing or not a number.
double imageOpacity(const WidgetConfigDto& widget);

// A picture the page's author uploaded, fetched with the member's authorization.
class ImageDesignView : public QWidget {
    Q_OBJECT
public:
    ImageDesignView(std::shared_ptr<FileApi> files, const WidgetConfigDto& widget, QWidget* parent = nullptr);

    enum class Face { NoImage, Pending, Failed, Image };
    Face face() const;
    // A new configuration: a different "fileUri" starts a new request.
    void setWidget(const WidgetConfigDto& widget);
    // The picture as drawn (filtered), null until decoded.
    const QImage& shownImage() const { return picture_.viewCopy().isNull() ? picture_.image() : picture_.viewCopy(); }
    double opacity() const { return opacity_; }
    bool covers() const { return cover_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class State { None, Pending, Failed, Done };
    void start();
    QCoro::Task<void> fetch(QString uri);
    void readLook();
    void refresh();
    void askPicture();

    std::shared_ptr<FileApi> files_;
    WidgetConfigDto widget_;
    std::optional<QString> uri_;
    State state_ = State::None;
    bool shown_ = false;
    ScaledPicture picture_; // decoded off the window's thread at the size shown; holds the filtered copy too
    double opacity_ = 1;
    bool cover_ = true;
    QLabel* text_;
    ProgressRing* ring_;
    kit::LifeGuard guard_; // a new request or the view's end drops older answers
};

// A video the page's author uploaded, played in place without controls. The download starts when the
// widget is first shown; the player starts once the file's head has arrived when its layout lets it read
// on while the rest comes (an MP4 with its index first, an AVI), otherwise once the whole file is here
// (its progress shows meanwhile). A file over the cap is refused, and nothing of it stays on disk once the
// widget goes.
class VideoDesignView : public QWidget {
    Q_OBJECT
public:
    explicit VideoDesignView(const WidgetConfigDto& widget, QWidget* parent = nullptr);
    ~VideoDesignView() override;

    enum class Face { NoVideo, Preparing, Failed, Playing };
    Face face() const;
    // The player, once the widget has been shown and the first part of its file has arrived.
    MediaPlayback* player() const { return player_.get(); }
    // The share of the file that has arrived, 0 while its size is unknown.
    double downloadedFraction() const;
    bool isTooLarge() const { return tooLarge_; }
    // The file holding what has arrived, empty when there is none.
    QString localFile() const;

    static constexpr qint64 kMaxBytes = 512ll * 1024 * 1024;
    // What must have arrived before the player opens a file that allows it early (or all of it, when
    // smaller), so that its open finds the file's head and first pictures already there.
    static constexpr qint64 kStartBytes = 64 * 1024;
    // Takes effect for a widget not yet shown.
    void setMaxBytes(qint64 bytes) { maxBytes_ = bytes; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 9 / 16; }
    QSize sizeHint() const override { return {320, 180}; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void open();
    void download(const QString& uri);
    void startPlayer();
    void prepared();
    void reopen();
    void reopened();
    void fail();
    void release();
    void dropPlayer();
    void refresh();

    WidgetConfigDto widget_;
    bool started_ = false;
    bool failed_ = false;
    bool ready_ = false;
    bool tooLarge_ = false;
    bool earlyStart_ = false; // the file's head allows the player to start before the rest arrives
    bool whole_ = false;      // the whole file is here
    bool streamed_ = false;   // the player opened the file while it downloaded
    bool reopening_ = false;
    bool loopPending_ = false; // a streamed loop waits for the whole file
    qint64 maxBytes_ = kMaxBytes;
    qint64 received_ = 0;
    qint64 total_ = -1;
    std::unique_ptr<MediaPlayback> player_;
    QWidget* picture_ = nullptr;
    std::unique_ptr<VideoRelay> relay_;
    QLabel* text_;
    ProgressRing* ring_;
    VideoDownloadStrip* strip_;
};

} // namespace vl
