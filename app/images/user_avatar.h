#pragma once

#include "app/images/auth_image.h"
#include "kit/async/life_guard.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QWidget>

#include <list>
#include <memory>
#include <optional>

class QPainter;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

inline constexpr QRgb kAvatarBackground = 0xFFE0F2FE;
inline constexpr QRgb kAvatarForeground = 0xFF0EA5E9;

// The first character of the name in upper case, "?" for an empty name.
QString avatarInitial(const QString& name);

// Paints a member's avatar into `rect` (a circle of its smaller side): the image covering the circle when it
// is not null, else the initial (bold, 0.4 of the size). For painted delegates and for UserAvatar itself.
void paintUserAvatar(QPainter& painter, const QRectF& rect, const QString& name, const QImage& image,
                     std::optional<QColor> background = std::nullopt, std::optional<QColor> foreground = std::nullopt);

// Fetches avatar images through the application's one image loader: a path ("/…") is a file of the API
// service, any other address is fetched as it is with the member's sign-in headers for the service's hosts.
// A painted delegate keeps the returned fetch and repaints on its `finished` signal; null for no address.
std::shared_ptr<AuthImageFetch> fetchAvatarImage(kit::ProviderContainer& container, const QString& address);

// Decoded avatar images by address for painted lists: `imageFor` starts a fetch through `fetchAvatarImage`
// the first time an address is asked for, decodes it for circles of `side` logical pixels, and `arrived`
// fires when the image is in (or known to be missing), so the view repaints. Views ask when they paint.
// At most kMaxImages addresses and kMaxBytes of images (keptBytes) are held: the one asked for least recently
// goes first, and is fetched and decoded again when asked for again.
class AvatarImages final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxImages = 512;
    static constexpr qint64 kMaxBytes = 16ll * 1024 * 1024;

    AvatarImages(kit::ProviderContainer& container, int side, QObject* parent = nullptr);
    // Null until the image is there, and for good when it failed or the address is empty.
    QImage imageFor(const std::optional<QString>& address);

    // What is held now (for tests and probes): addresses, failed ones included, and bytes.
    int heldCount() const { return int(images_.size()); }
    qint64 heldBytes() const { return heldBytes_; }

signals:
    void arrived();

private:
    struct Held {
        QImage image;
        qint64 bytes = 0;
        std::list<QString>::iterator place; // in recent_
    };
    void settle(const QString& uri, const std::shared_ptr<AuthImageFetch>& fetch);
    QCoro::Task<void> decode(QString uri, QByteArray bytes);
    void keep(const QString& uri, QImage image);

    kit::ProviderContainer& container_;
    int side_;
    QHash<QString, std::shared_ptr<AuthImageFetch>> fetches_;
    QHash<QString, Held> images_;
    std::list<QString> recent_; // the addresses of images_, asked for least recently first
    qint64 heldBytes_ = 0;
    kit::LifeGuard guard_;
};

// The circular picture of a member: the image at the address, or the initial of the name.
class UserAvatar : public QWidget {
    Q_OBJECT
public:
    UserAvatar(kit::ProviderContainer& container, QString name, std::optional<QString> imageUrl, int size = 40,
               std::optional<QColor> background = std::nullopt, std::optional<QColor> foreground = std::nullopt,
               QWidget* parent = nullptr);

    void setName(const QString& name);
    // A new address shows the initial until the new image arrives.
    void setImageUrl(const std::optional<QString>& imageUrl);
    // Colours of the circle and the initial; none gives the standard ones.
    void setColors(std::optional<QColor> background, std::optional<QColor> foreground);

    const QString& name() const { return name_; }
    bool showsImage() const;
    bool failed() const { return failed_; }

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void startFetch();
    void take();
    void showPicture();
    QImage shownImage() const;
    void dropFetch();

    kit::ProviderContainer& container_;
    QString name_;
    std::optional<QString> imageUrl_;
    int size_;
    std::optional<QColor> background_;
    std::optional<QColor> foreground_;
    std::shared_ptr<AuthImageFetch> fetch_;
    QMetaObject::Connection fetchConnection_;
    QMetaObject::Connection pictureConnection_;
    bool failed_ = false;
};

} // namespace vl
