/*
 * Shows the member's picture and carries out changing and deleting it. A picked file is read,
 * cropped to a centred square JPEG on a pool thread and uploaded; deletion goes straight to the
 * service. Neither sets the avatar itself: success invalidates the session provider, whose
 * listener calls present() to redraw from the new state. The coroutines can outlive the section,
 * so each takes a life token first and touches members after an await only while the token holds.
 * The uploading_ and deleting_ flags drive the busy look, and refreshBusy() must follow each
 * change to them.
 */
#include "app/screens/me/profile_image_section.h"

#include "app/api/error_messages.h"
#include "app/api/profile_api.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/me/avatar_view.h"
#include "app/screens/me/me_ui.h"
#include "app/auth/auth_controller.h"
#include "app/theme/bind_style.h"
#include "app/widgets/progress_ring.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/ui/snack_bar_host.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include <cstring>

namespace vl {

namespace {

// The longest side sent, in pixels; smaller pictures keep their size.
constexpr int kMaxSide = 1024;
constexpr int kDiameter = 88;

// The pixels alone, in a fresh image: nothing the decoder read besides them (text, colour space,
// resolution) reaches the encoder.
QImage pixelsOnly(const QImage& source) {
    // For a source already in RGB32 this returns the same image with its metadata, which is why a
    // new one is filled below. Transparency is dropped here, as JPEG has none.
    const QImage rgb = source.convertToFormat(QImage::Format_RGB32);
    QImage clean(rgb.size(), QImage::Format_RGB32);
    // Row by row, through each image's own scanLine(), so the copy does not depend on both having
    // the same stride. RGB32 takes 4 bytes a pixel: a row of 1024 pixels is 4096 bytes.
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(clean.scanLine(y), rgb.constScanLine(y), static_cast<size_t>(rgb.width()) * 4);
    return clean;
}

// The dialog runs its own event loop, so other events, even the parent's destruction, can happen
// before it returns. A cancelled dialog gives an empty path, passed on as nullopt.
std::optional<QString> pickWithDialog(QWidget* parent) {
    const auto& l = currentLocalizations();
    const QString filter = l.meImageFilter() + QStringLiteral(" (*.jpg *.jpeg *.png *.webp *.gif *.bmp *.heic)");
    const QString path = QFileDialog::getOpenFileName(parent, l.meChooseImage(), QString(), filter);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

// Decoding and scaling a large photo would freeze the window, so they run on a pool thread while
// the coroutine waits without blocking. `bytes` is taken by value so that the coroutine frame and
// the job each hold their own reference to the data.
QCoro::Task<std::optional<QByteArray>> cropInBackground(QByteArray bytes) {
    // Shared because QPromise cannot be copied, while the job handed to the pool must be copyable.
    auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    QFuture<std::optional<QByteArray>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, bytes] {
        promise->addResult(cropCenterSquare(bytes));
        promise->finish();
    });
    auto waiting = qCoro(future).waitForFinished();
    co_return co_await std::move(waiting);
}

} // namespace

// Returns nullopt when the bytes cannot be decoded or the JPEG cannot be written. It uses QImage
// and no QPixmap, as it runs outside the GUI thread.
std::optional<QByteArray> cropCenterSquare(const QByteArray& bytes) {
    QBuffer input;
    input.setData(bytes);
    if (!input.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&input);
    // Must happen before the crop: a quarter turn swaps width and height, and the orientation tag
    // is not written to the result, so the pixels have to be upright already.
    reader.setAutoTransform(true); // the EXIF orientation, applied to the pixels
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // For 1600 x 1200, side is 1200, x is 200 and y is 0; the square is then scaled to 1024. For
    // 1000 x 700, side is 700 and x is 150, and the square stays at 700.
    const int side = std::min(image.width(), image.height());
    const int x = (image.width() - side) / 2;
    const int y = (image.height() - side) / 2;
    QImage square = image.copy(x, y, side, side);
    if (side > kMaxSide)
        square = square.scaled(kMaxSide, kMaxSide, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QImage clean = pixelsOnly(square);
    QByteArray out;
    QBuffer output(&out);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "jpeg");
    writer.setQuality(90);
    if (!writer.write(clean))
        return std::nullopt;
    return out;
}

// An empty `pick` falls back to the file dialog, so pick_ can be called without a check.
ProfileImageSection::ProfileImageSection(kit::ProviderContainer& container, PickImage pick, QWidget* parent)
    : QWidget(parent), container_(container), pick_(pick ? std::move(pick) : PickImage(pickWithDialog)) {
    setObjectName(QStringLiteral("profileImageSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 20, 16, 16);
    column->setSpacing(14);

    auto* holder = new QWidget(this);
    holder->setFixedSize(kDiameter, kDiameter);
    avatar_ = new AvatarView(kDiameter, holder);
    avatar_->setObjectName(QStringLiteral("profileImageAvatar"));
    bindText(
        avatar_, [](const AppLocalizations& l) { return l.meProfileImage(); },
        [this](const QString& text) { avatar_->setAccessibleName(text); });
    // The disc shares the holder with the avatar and no layout manages them, so it lies exactly
    // over the picture.
    busyDisc_ = new QWidget(holder);
    busyDisc_->setObjectName(QStringLiteral("profileImageBusy"));
    busyDisc_->setFixedSize(kDiameter, kDiameter);
    ring_ = new ProgressRing(28, 2, busyDisc_);
    ring_->setColor(Qt::white);
    // Centres the ring: (88 - 28) / 2 puts it at 30, 30.
    ring_->move((kDiameter - 28) / 2, (kDiameter - 28) / 2);
    busyDisc_->hide();
    bindStyle(this, [this](const kit::theme::ThemeData& theme) {
        const auto& c = theme.colors;
        // The initial takes the ink made for the disc's colour: the primary colour would vanish on a dark
        // theme's container, which is the primary colour itself.
        avatar_->setColors(QColor::fromRgba(c.primaryContainer ? c.primaryContainer : c.primary),
                           QColor::fromRgba(c.onPrimaryContainer ? c.onPrimaryContainer : c.onPrimary), 32, 700);
        // A colour of 0 counts as unset here, as for the containers above, and black steps in. The
        // alpha is then set to 0.38 whatever the theme gave, so the picture shows through. A
        // radius of 88 / 2 = 44 makes the square widget round.
        QColor scrim = QColor::fromRgba(c.scrim ? c.scrim : qRgb(0, 0, 0));
        scrim.setAlphaF(0.38);
        busyDisc_->setStyleSheet(QStringLiteral("QWidget#profileImageBusy { background: %1; border-radius: %2px; }")
                                     .arg(scrim.name(QColor::HexArgb))
                                     .arg(kDiameter / 2));
    });
    busyDisc_->setAttribute(Qt::WA_StyledBackground);
    column->addWidget(holder, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    change_ = me::makeButton(
        "profileImageChange", "outlined", [](const AppLocalizations& l) { return l.meChange(); }, this);
    delete_ = me::makeButton(
        "profileImageDelete", "outlined", [](const AppLocalizations& l) { return l.meImageDelete(); }, this);
    bindStyle(this, [this](const kit::theme::ThemeData& theme) {
        change_->setIcon(me::icon("pencil", theme.colors.primary, 16));
        delete_->setIcon(me::icon("trash-2", theme.colors.error, 16));
        delete_->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; }").arg(QColor::fromRgba(theme.colors.error).name()));
    });
    buttons->addWidget(change_);
    buttons->addWidget(delete_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // Nothing awaits these tasks, so they deal with request failures themselves and must expect
    // the section to be gone when they resume.
    connect(change_, &QPushButton::clicked, this, [this] { kit::startDetached("me", pickAndUpload()); });
    connect(delete_, &QPushButton::clicked, this, [this] { kit::startDetached("me", deleteImage()); });
    // The values passed in are ignored: present() reads the provider itself, so the first draw
    // below and later ones take the same path.
    subscription_ = container_.listen(
        authControllerProvider,
        [this](const kit::AsyncValue<AuthState>*, const kit::AsyncValue<AuthState>&) { present(); }, false);
    present();
}

ProfileImageSection::~ProfileImageSection() = default;

// A provider that throws on reading is treated like a signed-out session: "?" as the initial, no
// picture and no delete button. A user named "anna" gets "A".
void ProfileImageSection::present() {
    std::optional<UserInfoDto> user;
    try {
        const auto value = container_.read(authControllerProvider);
        // A reload keeps showing the previous picture until the new session arrives.
        if (const AuthState* state = value.valueOrNull())
            user = state->user;
    } catch (...) {}
    const QString name = user ? user->name : QString();
    avatar_->setInitial(name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper());
    avatar_->setImageUrl(user ? user->profileImage : std::nullopt);
    // An empty address still counts as a picture the member can delete.
    delete_->setVisible(user && user->profileImage.has_value());
    refreshBusy();
}

void ProfileImageSection::refreshBusy() {
    busyDisc_->setVisible(isBusy());
    // Keeps the disc above the avatar, its sibling in the holder.
    busyDisc_->raise();
    change_->setEnabled(!isBusy());
    delete_->setEnabled(!isBusy());
}

QCoro::Task<void> ProfileImageSection::pickAndUpload() {
    // Taken before the picker opens, since the section may be destroyed while the dialog is up;
    // the check after it comes before any further use of members.
    const kit::LifeToken alive = guard_.token();
    const std::optional<QString> path = pick_(this);
    if (!path || !alive)
        co_return;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        co_return;
    const QByteArray bytes = file.readAll();
    file.close();
    auto cropping = cropInBackground(bytes);
    const std::optional<QByteArray> jpeg = co_await std::move(cropping);
    // Not an image: dropped without a word, as the picker already showed only pictures.
    if (!jpeg || !alive)
        co_return;
    // The name is fixed because the crop writes JPEG whatever was picked: a "photo.png" goes up as
    // "profile.jpg".
    auto uploading = upload(kit::http::MultipartFile::fromBytes(*jpeg, QStringLiteral("profile.jpg")));
    co_await std::move(uploading);
}

QCoro::Task<void> ProfileImageSection::upload(kit::http::MultipartFile file) {
    const kit::LifeToken alive = guard_.token();
    if (!alive)
        co_return;
    uploading_ = true;
    refreshBusy();
    // Decides between replacing a picture and adding the first one. A session that cannot be read
    // counts as having none.
    bool hasImage = false;
    try {
        const auto value = container_.read(authControllerProvider);
        if (const AuthState* state = value.valueOrNull())
            hasImage = state->user && state->user->profileImage.has_value();
    } catch (...) {}
    // Held by reference now: the section may be gone when the request ends.
    kit::ProviderContainer& container = container_;
    // The local shared_ptr keeps the API object alive across the await, independent of the
    // section.
    std::shared_ptr<ProfileApi> api = profileApi();
    std::exception_ptr failure;
    try {
        auto request = hasImage ? api->updateProfileImage(std::move(file)) : api->uploadProfileImage(std::move(file));
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs even when the section is gone, so the rest of the app still learns of the new picture;
    // this is what the local container reference is for.
    if (!failure)
        container.invalidate(authControllerProvider);
    // Only a live section has a flag to reset and a place to show the failure, so `uploading_` is
    // not touched otherwise.
    if (alive)
        finishChange(uploading_, failure, "upload", &AppLocalizations::meImageUploadFailed);
}

// Follows the same order as upload(): flag, request, invalidate on success, then finishChange() if
// the section still exists.
QCoro::Task<void> ProfileImageSection::deleteImage() {
    const kit::LifeToken alive = guard_.token();
    deleting_ = true;
    refreshBusy();
    kit::ProviderContainer& container = container_;
    std::shared_ptr<ProfileApi> api = profileApi();
    std::exception_ptr failure;
    try {
        auto request = api->deleteProfileImage();
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        container.invalidate(authControllerProvider);
    if (alive)
        finishChange(deleting_, failure, "delete", &AppLocalizations::meImageDeleteFailed);
}

// Can be const although it clears a flag, because the caller passes its own member as `busy`.
// `failedText` is a pointer to member, so the sentence is looked up in the language current at the
// moment of failure. Success shows no message.
void ProfileImageSection::finishChange(bool& busy, const std::exception_ptr& failure, const char* what,
                                       QString (AppLocalizations::*failedText)(const QString&) const) {
    if (failure) {
        const AppLocalizations& l = currentLocalizations();
        const QString reason = errorMessage(l, failure);
        qWarning().noquote() << "[me] profile image" << what << "failure:" << reason;
        kit::ui::showSnackBar(QPointer<QWidget>(this), {(l.*failedText)(reason), 4000});
    }
    // Cleared on both outcomes, before refreshBusy(), which would otherwise leave the buttons
    // disabled.
    busy = false;
    refreshBusy();
}

} // namespace vl
