#pragma once

#include "app/api/file_api.h"
#include "app/images/image_decoder.h"
#include "kit/async/subscription.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>

namespace vl {

namespace kit {
class ProviderContainer;
namespace ui {
class Binding;
} // namespace ui
} // namespace kit

// One fetch of an image's bytes, shared by every view of its address, with the picture decoded at the
// largest size one of them shows.
class AuthImageFetch : public QObject {
    Q_OBJECT
public:
    enum class State { Pending, Done, Failed };
    State state() const { return state_; }
    const QByteArray& bytes() const { return bytes_; }
    // Holds the bytes once they are in.
    ScaledPicture& picture() { return picture_; }

signals:
    void finished();

private:
    friend class AuthImageCache;
    State state_ = State::Pending;
    QByteArray bytes_;
    ScaledPicture picture_;
    qint64 counted_ = 0; // what the cache counts for it: the bytes and the picture
};

// A view's hold on a fetch: the picture that every view of the address shares or, once the view zooms, one
// decoded for that view alone. `changed` tells the view that the fetch ended or the picture changed.
class FetchedPicture final : public QObject {
    Q_OBJECT
public:
    void attach(std::shared_ptr<AuthImageFetch> fetch);
    void setZooms();
    AuthImageFetch* fetch() const { return fetch_.get(); }
    // Only once a fetch is attached.
    ScaledPicture* picture() const { return own_ ? own_.get() : &fetch_->picture(); }

signals:
    void changed();

private:
    void take();

    std::shared_ptr<AuthImageFetch> fetch_;
    std::unique_ptr<ScaledPicture> own_; // a zooming view's own picture
};

// Images fetched with the member's authorization, by address: one fetch per address however many views
// show it, first in first out, bounded by count and by bytes (the fetched bytes and the decoded pictures). A failed
// fetch leaves the cache, so the next view asks again. Cleared at every sign-in and sign-out: the images belong to the
// member who fetched them.
class AuthImageCache {
public:
    static constexpr std::size_t kMaxEntries = 201;
    static constexpr qint64 kMaxBytes = 48ll * 1024 * 1024;

    static AuthImageCache& instance();

    std::shared_ptr<AuthImageFetch> bytesOf(const std::shared_ptr<FileApi>& api, const QString& uri);
    void clear();

    std::size_t size() const { return entries_.size(); }
    qint64 byteCount() const { return bytes_; }
    bool contains(const QString& uri) const { return entries_.count(uri) != 0; }
    void setMaxBytes(qint64 bytes) { maxBytes_ = bytes; } // tests

private:
    AuthImageCache();
    QCoro::Task<void> fetch(std::shared_ptr<FileApi> api, QString uri, std::shared_ptr<AuthImageFetch> entry,
                            std::uint64_t generation);
    void remove(const QString& uri);
    void count(AuthImageFetch& entry);
    void trimBytes();

    std::unordered_map<QString, std::shared_ptr<AuthImageFetch>> entries_;
    std::deque<QString> order_;
    qint64 bytes_ = 0;
    qint64 maxBytes_ = kMaxBytes;
    std::uint64_t generation_ = 0; // a clear makes fetches still running forget their entries
    kit::Subscription resetHook_;
};

// Clears the cache (sign-out, sign-in).
void clearAuthImageCache();

// How an image fits its box.
enum class ImageFit { Cover, Contain };

// An image stored on the service, fetched with the member's authorization. Fills the box it is given;
// laid out by width alone it takes its natural height, and 160 pixels while pending or failed. A failed
// fetch is asked again when the image is shown again, clicked, or pressed with Enter or Space. The picture
// is decoded at the size shown, off the window's thread; the placeholder stays until it is in.
class AuthImage : public QWidget {
    Q_OBJECT
public:
    AuthImage(kit::ProviderContainer& container, QString uri, ImageFit fit = ImageFit::Cover,
              QWidget* parent = nullptr);

    enum class Face { Placeholder, Image, Broken };
    Face face() const;
    const QString& uri() const { return uri_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // Fetches a failed image again; nothing happens while it is pending or shown.
    void retry();
    // A view that zooms decodes for itself, so that the picture the other views share stays at their size.
    void setZooms();
    // The picture as decoded for this view; null until it is in.
    const QImage& image() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void attach();
    void take();
    ScaledPicture* picture() const;
    void askPicture();

    kit::ProviderContainer* container_;
    QString uri_;
    ImageFit fit_;
    FetchedPicture held_;
    kit::ui::Binding* name_ = nullptr; // follows the language and whether a press retries
};

// Shows the image full screen over the window, contained, to pan and zoom; a click closes it.
QCoro::Task<void> showAuthImageViewer(QWidget* context, kit::ProviderContainer& container, QString uri);

} // namespace vl
