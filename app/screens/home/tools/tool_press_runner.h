#pragma once
// One button press of a work tool page: the button's action, a location fix and a photo when it asks for
// them, the press itself within a fixed time, and the answers posted back into the page.

#include "app/api/create_in_doubt.h"
#include "app/api/dto/torvel_tool_fix.h"
#include "app/api/dto/torvel_tool_pressed.h"
#include "app/api/dto/torvel_tool_run.h"
#include "app/screens/home/tools/tool_bridge.h"
#include "kit/async/clock.h"

#include <boost/json/object.hpp>

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QHash>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vl {

class AppLocalizations;
class TorvelToolException;
namespace services {
class Geolocation;
class FileSelector;
} // namespace services

struct ToolPressTexts {
    QString checkingLocation;
    QString locationOff;
    QString choosePhoto;
    QString recording;
    QString photoRequired;
    QString photoUnusable;
    QString photoBusy;
    QString couldNotSend;
    QString unsure;
    QString serverError;
    QString unknownButton;
    QString allowLocation;
    QString locationTimeout;

    static ToolPressTexts of(const AppLocalizations& l);
};

enum class LocationNeed { required, optional, none };
enum class LocationFailure { permission, timeout };
enum class PhotoChoiceKind { picked, skip, cancel, unusable };

struct PhotoChoice {
    PhotoChoiceKind kind = PhotoChoiceKind::cancel;
    QByteArray bytes; // JPEG, only with picked
};

LocationNeed locationNeed(const QString& locationMode, const QString& placeMode);
boost::json::object answerForError(const ToolFrameMessage& message, const TorvelToolException& error,
                                   const ToolPressTexts& texts);

// Where a press's location fix comes from.
class ToolLocationSource {
public:
    virtual ~ToolLocationSource() = default;
    virtual QCoro::Task<std::optional<TorvelToolFix>> fix() = 0;
    // Why the last fix() gave nothing, when it was permission or time.
    virtual std::optional<LocationFailure> lastFailure() const = 0;
};

// Where a press's photo comes from.
class ToolPhotoSource {
public:
    virtual ~ToolPhotoSource() = default;
    virtual QCoro::Task<PhotoChoice> pick(bool optional) = 0;
};

// One high-accuracy fix from the geolocation plug-in within the time limit.
class DeviceLocationSource : public ToolLocationSource {
public:
    using ServiceGetter = std::function<services::Geolocation*()>;
    // Empty getter: the plug-in the app looked up at start.
    explicit DeviceLocationSource(std::chrono::milliseconds limit = std::chrono::seconds(15),
                                  ServiceGetter service = {});
    QCoro::Task<std::optional<TorvelToolFix>> fix() override;
    std::optional<LocationFailure> lastFailure() const override { return lastFailure_; }

private:
    std::chrono::milliseconds limit_;
    ServiceGetter service_;
    std::optional<LocationFailure> lastFailure_;
};

// Opens "app-settings:" only where such a page exists (supported); false otherwise and on any error.
bool openIosAppSettings(bool supported);

// The photo as it is uploaded: EXIF orientation applied, longer side at most 1600 px, JPEG quality 80,
// no metadata, at most 10 MiB; nothing when it cannot be decoded or stays too large.
std::optional<QByteArray> shrinkPhoto(const QByteArray& bytes);
// shrinkPhoto in a worker thread.
QCoro::Task<std::optional<QByteArray>> shrinkPhotoInWorker(QByteArray bytes);

// Asks for a photo on a bottom sheet over the screen; the desktop has no camera, so the photo comes from
// a file chosen with the file selector plug-in.
class SheetPhotoSource : public ToolPhotoSource {
public:
    using ContextGetter = std::function<QWidget*()>;
    // The chosen file's path, or nothing; the default asks the file selector for one image.
    using ImagePicker = std::function<QCoro::Task<std::optional<QString>>()>;
    explicit SheetPhotoSource(ContextGetter context, ImagePicker picker = {});
    QCoro::Task<PhotoChoice> pick(bool optional) override;

    enum class Pick { camera, album, skip };
    // The sheet itself: a choice, or nothing when dismissed.
    static QCoro::Task<std::optional<Pick>> showSheet(QWidget* context, bool optional, bool cameraSupported);

private:
    ContextGetter context_;
    ImagePicker picker_;
};

class ToolPressRunner : public std::enable_shared_from_this<ToolPressRunner> {
public:
    using PressFunction = std::function<QCoro::Task<TorvelToolPressed>(
        QString actionId, QString key, boost::json::object inputs, std::optional<TorvelToolFix> fix,
        std::optional<QByteArray> photo, std::chrono::milliseconds timeout)>;
    using Post = std::function<void(const boost::json::object& message)>;

    struct Options {
        TorvelToolRun run;
        PressFunction press;
        std::shared_ptr<ToolLocationSource> location;
        std::shared_ptr<ToolPhotoSource> photo;
        ToolPressTexts texts;
        std::function<void()> askAgain;
        std::function<void()> reloadViews;
        std::chrono::milliseconds statusInterval = std::chrono::seconds(20);
        std::chrono::milliseconds pressTimeout = std::chrono::seconds(25);
        // The member's creates in doubt: a press that may have been recorded stays in doubt here after the
        // screen closes, and a press of it from a screen opened again goes with the same key.
        std::shared_ptr<CreateDoubts> doubts = std::make_shared<CreateDoubts>();
    };

    static std::shared_ptr<ToolPressRunner> create(Options options);

    // Completes when the press is answered (or dropped after disposal). The runner stays alive meanwhile.
    QCoro::Task<void> handle(ToolFrameMessage message, Post post);
    void dispose();
    bool isDisposed() const { return disposed_; }
    bool photoBusy() const { return photoBusy_; }
    const TorvelToolRun& run() const { return options_.run; }

private:
    explicit ToolPressRunner(Options options) : options_(std::move(options)) {}
    void send(const Post& post, const boost::json::object& message) const;
    void reloadViews() const;
    QCoro::Task<void> perform(ToolFrameMessage message, Post post);

    Options options_;
    bool photoBusy_ = false;
    bool disposed_ = false;
    std::unique_ptr<kit::Timer> statusTimer_;
};

} // namespace vl
