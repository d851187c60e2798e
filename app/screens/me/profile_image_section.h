#pragma once

#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"
#include "kit/http/form_data.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class QPushButton;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

class AppLocalizations;
class AvatarView;
class ProgressRing;

// A picked picture made ready for upload: decoded (any format the codec reads), turned upright by its
// EXIF orientation, cut to the centred square, scaled down to 1024 x 1024 at most (nearest neighbour)
// and encoded as JPEG of quality 90 with no metadata. None when the bytes are not an image.
// Pure, so it runs on a worker thread.
std::optional<QByteArray> cropCenterSquare(const QByteArray& bytes);

// The first card of the account screen: the member's picture (or initial) with "Change" and "Delete".
// Object names: "profileImageAvatar", "profileImageBusy", "profileImageChange", "profileImageDelete".
class ProfileImageSection : public QWidget {
    Q_OBJECT
public:
    // Asks for a picture file; none when cancelled. The default opens the file dialog.
    using PickImage = std::function<std::optional<QString>(QWidget*)>;

    ProfileImageSection(kit::ProviderContainer& container, PickImage pick = {}, QWidget* parent = nullptr);
    ~ProfileImageSection() override;

    bool isBusy() const { return uploading_ || deleting_; }
    // The whole change, from picking to the end of the upload (resolves when done; tests await it).
    QCoro::Task<void> pickAndUpload();
    QCoro::Task<void> upload(kit::http::MultipartFile file);
    QCoro::Task<void> deleteImage();

private:
    void present();
    void refreshBusy();
    // Ends a change of the picture: `busy` goes off, a failure is logged and shown.
    void finishChange(bool& busy, const std::exception_ptr& failure, const char* what,
                      QString (AppLocalizations::*failedText)(const QString&) const);

    kit::ProviderContainer& container_;
    PickImage pick_;
    AvatarView* avatar_;
    QWidget* busyDisc_;
    ProgressRing* ring_;
    QPushButton* change_;
    QPushButton* delete_;
    bool uploading_ = false;
    bool deleting_ = false;
    kit::Subscription subscription_;
    kit::LifeGuard guard_;
};

} // namespace vl
