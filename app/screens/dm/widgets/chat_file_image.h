#pragma once

#include "app/images/auth_image.h"
#include "kit/async/life_guard.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

// Fetches a chat file's image (its signed address, thumbnail or full) through the application's one image
// loader; for painted delegates. The task answers the loader's fetch (null when the address fails).
QCoro::Task<std::shared_ptr<AuthImageFetch>> fetchChatFileImage(kit::ProviderContainer& container, QString fileId,
                                                                bool thumbnail);

// An image (or its thumbnail) of a chat file, by the message id: a progress box while the address and the
// bytes load, a broken-image box when either fails.
class ChatFileImage : public QWidget {
    Q_OBJECT
public:
    enum class Face { Pending, Image, Broken };

    ChatFileImage(kit::ProviderContainer& container, QString fileId, bool thumbnail, std::optional<int> width,
                  std::optional<int> height, ImageFit fit = ImageFit::Cover, std::optional<int> radius = std::nullopt,
                  QWidget* parent = nullptr);
    ~ChatFileImage() override;

    void setFile(const QString& fileId, bool thumbnail);
    Face face() const { return face_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void start();

    kit::ProviderContainer& container_;
    QString fileId_;
    bool thumbnail_;
    std::optional<int> width_;
    std::optional<int> height_;
    ImageFit fit_;
    std::optional<int> radius_;
    Face face_ = Face::Pending;
    QImage image_;
    std::shared_ptr<AuthImageFetch> fetch_;
    std::uint64_t generation_ = 0;
    kit::LifeGuard guard_;
    bool started_ = false;
};

} // namespace vl
