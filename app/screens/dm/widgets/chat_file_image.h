#pragma once

#include "app/images/auth_image.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

// A chat file's image bytes (its thumbnail or the file itself), by message id, through the application's one
// image loader: the signed address is resolved when the bytes are fetched, then read with a plain GET (http
// and https only, no cookies, at most the largest file a member may send). Shared by the painted list and
// the image views; a failed address or read fails the fetch.
std::shared_ptr<AuthImageFetch> fetchChatFileImage(kit::ProviderContainer& container, const QString& fileId,
                                                   bool thumbnail);

// An image (or its thumbnail) of a chat file, by the message id: a progress box while the address and the
// bytes load and while the picture is decoded (at the size shown), a broken-image box when any of them fails.
class ChatFileImage : public QWidget {
    Q_OBJECT
public:
    enum class Face { Pending, Image, Broken };

    ChatFileImage(kit::ProviderContainer& container, QString fileId, bool thumbnail, std::optional<int> width,
                  std::optional<int> height, ImageFit fit = ImageFit::Cover, std::optional<int> radius = std::nullopt,
                  QWidget* parent = nullptr);
    ~ChatFileImage() override;

    void setFile(const QString& fileId, bool thumbnail);
    Face face() const;
    // A view that zooms decodes for itself, so that the picture the other views share stays at their size.
    void setZooms();
    // The picture as decoded for this view; null until it is in.
    const QImage& image() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void start();
    void take();
    void askPicture();
    ScaledPicture* picture() const;

    kit::ProviderContainer& container_;
    QString fileId_;
    bool thumbnail_;
    std::optional<int> width_;
    std::optional<int> height_;
    ImageFit fit_;
    std::optional<int> radius_;
    FetchedPicture held_;
    bool started_ = false;
};

} // namespace vl
