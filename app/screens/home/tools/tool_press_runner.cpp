/*
 * Carries one button press of a tool page from the posted message to the answer posted back.
 * ToolPressRunner looks up the action, then gathers a location fix, then a photo, and only then
 * calls the press function, so a press refused at an earlier step goes no further. The location
 * and photo sources sit behind interfaces and report a missing result as a value, which the runner
 * turns into a refusal or ignores, depending on the action's mode. Presses handled by one runner
 * share its photo-busy flag, status timer and disposed flag. The doubts store links a press to an
 * earlier one whose outcome stayed unknown.
 */
#include "app/screens/home/tools/tool_press_runner.h"

#include "app/api/create_in_doubt.h"

#include "app/api/torvel_tool_exception.h"
#include "app/config/platform_services.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "app/writes/create_doubts.h"
#include "kit/ui/bottom_sheet.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "velmora/services/file_selector.h"
#include "velmora/services/geolocation.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFile>
#include <QFuture>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include <QDebug>

namespace vl {

namespace {
// Longest side, in pixels, of the uploaded photo. Smaller pictures keep their size, as shrinkPhoto
// never enlarges.
constexpr int kPhotoSide = 1600;

// A press carries its own key, so nothing needs listing before it.
QCoro::Task<QString> pressKey(QString key) { co_return key; }

// Limit on the encoded JPEG: 10 * 1024 * 1024 bytes. The next constant limits the chosen file
// instead, and is checked before the file is read into memory.
constexpr qsizetype kPhotoMaxBytes = 10485760;
constexpr qint64 kPhotoFileMaxBytes = 64 * 1024 * 1024;
} // namespace

// Copies the texts out as plain strings, so a runner goes on answering in the language that was
// current when its options were built.
ToolPressTexts ToolPressTexts::of(const AppLocalizations& l) {
    ToolPressTexts t;
    t.checkingLocation = l.toolPressCheckingLocation();
    t.locationOff = l.toolPressLocationOff();
    t.choosePhoto = l.toolPressChoosePhoto();
    t.recording = l.toolPressRecording();
    t.photoRequired = l.toolPressPhotoRequired();
    t.photoUnusable = l.toolPressPhotoUnusable();
    t.photoBusy = l.toolPressPhotoBusy();
    t.couldNotSend = l.toolPressCouldNotSend();
    t.unsure = l.toolPressUnsure();
    t.serverError = l.toolPressServerError();
    t.unknownButton = l.toolPressUnknownButton();
    t.allowLocation = l.toolPressAllowLocation();
    t.locationTimeout = l.toolPressLocationTimeout();
    return t;
}

// Combines the action's location mode with the run's place mode. "optional" together with "block"
// gives required, while "optional" with another place mode stays optional. "required" ignores the
// place mode, and an unknown location mode asks for no location at all.
LocationNeed locationNeed(const QString& locationMode, const QString& placeMode) {
    if (locationMode == QLatin1String("required"))
        return LocationNeed::required;
    if (locationMode == QLatin1String("optional"))
        return placeMode == QLatin1String("block") ? LocationNeed::required : LocationNeed::optional;
    return LocationNeed::none;
}

// Turns a failed press into the one message the page gets. A timeout has its own text because the
// press may have been recorded, whereas a network failure says that it could not be sent.
boost::json::object answerForError(const ToolFrameMessage& message, const TorvelToolException& error,
                                   const ToolPressTexts& texts) {
    switch (error.kind()) {
    case TorvelToolErrorKind::network:
        return hostFailed(message, texts.couldNotSend);
    case TorvelToolErrorKind::timeout:
        return hostFailed(message, texts.unsure);
    case TorvelToolErrorKind::refused:
        // The error's path becomes the refusal's reason, or an empty string when there is none.
        // The message is dereferenced only after the check that it is present and not empty.
        return hostRefused(message, error.path().value_or(QString()),
                           error.message().value_or(QString()).isEmpty() ? texts.couldNotSend : *error.message());
    case TorvelToolErrorKind::server:
        return hostFailed(message, texts.serverError);
    case TorvelToolErrorKind::http:
        break;
    }
    // Reached by the http kind: the service's own message is shown if it sent one, else the
    // general text.
    const QString text = error.message().value_or(QString());
    return hostFailed(message, text.isEmpty() ? texts.couldNotSend : text);
}

// --- location

DeviceLocationSource::DeviceLocationSource(std::chrono::milliseconds limit, ServiceGetter service)
    : limit_(limit), service_(std::move(service)) {
    // The default getter asks PlatformServices anew on each fix() rather than holding a pointer
    // from construction.
    if (!service_)
        service_ = [] { return PlatformServices::geolocation(); };
}

// Goes through service, permission and position in that order and gives nothing as soon as one is
// missing. Errors other than GeolocationError are not caught here; they reach the caller, and the
// runner answers those as a failed press.
QCoro::Task<std::optional<TorvelToolFix>> DeviceLocationSource::fix() {
    // Cleared first so that a reason from an earlier press can't be reported for this one. It
    // stays empty when there is no plug-in or the location service is off, and the runner then
    // falls back to its location-off text.
    lastFailure_.reset();
    services::Geolocation* geo = service_();
    if (!geo)
        co_return std::nullopt;
    auto enabledCheck = geo->isLocationServiceEnabled();
    const bool enabled = co_await std::move(enabledCheck);
    if (!enabled)
        co_return std::nullopt;
    auto check = geo->checkPermission();
    services::LocationPermission permission = co_await std::move(check);
    // Only a plain Denied leads to a request. After it the permission is tested again, so a member
    // who declines ends in the same branch as one whose refusal was already permanent.
    if (permission == services::LocationPermission::Denied) {
        auto request = geo->requestPermission();
        permission = co_await std::move(request);
    }
    if (permission == services::LocationPermission::Denied ||
        permission == services::LocationPermission::DeniedForever) {
        lastFailure_ = LocationFailure::permission;
        if (permission == services::LocationPermission::DeniedForever)
            openIosAppSettings(false);
        co_return std::nullopt;
    }
    // The limit covers the position query alone; time spent on the permission prompt doesn't count
    // towards it.
    const std::chrono::milliseconds limit = limit_;
    try {
        auto position = geo->currentPosition(limit);
        const services::GeoPosition at = co_await std::move(position);
        co_return TorvelToolFix{at.latitude, at.longitude, at.accuracy};
    } catch (const services::GeolocationError& error) {
        if (error.kind() == services::GeolocationError::Kind::Timeout)
            lastFailure_ = LocationFailure::timeout;
        else if (error.kind() == services::GeolocationError::Kind::PermissionDenied)
            lastFailure_ = LocationFailure::permission;
    }
    co_return std::nullopt;
}

bool openIosAppSettings(bool supported) {
    // No platform this client runs on has such a page, and the app's one opener refuses the scheme.
    (void)supported;
    return false;
}

// --- photo

std::optional<QByteArray> shrinkPhoto(const QByteArray& bytes) {
    // The reader works on this buffer, so the buffer is declared first and outlives it.
    QBuffer input;
    input.setData(bytes);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    reader.setAutoTransform(true); // the EXIF orientation goes into the pixels
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    QSize size = image.size();
    // Scales by the longer side and keeps the proportions: 4000 x 3000 becomes 1600 x 1200, since
    // 3000 * 1600 / 4000 = 1200, and 3000 x 4000 becomes 1200 x 1600. The lower bound of 1 matters
    // for extreme strips: 5000 x 1 would round 0.32 down to a height of 0, which is no valid
    // image.
    if (std::max(size.width(), size.height()) > kPhotoSide)
        size = size.height() > size.width()
                   ? QSize(qMax(1, qRound(double(size.width()) * kPhotoSide / size.height())), kPhotoSide)
                   : QSize(kPhotoSide, qMax(1, qRound(double(size.height()) * kPhotoSide / size.width())));
    // Drawn into a fresh image: no text, EXIF or colour-space data of the original is carried over.
    QImage clean(size, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, and JPEG has no transparency. The white ground
    // defines each pixel and shows through where the original is transparent.
    clean.fill(Qt::white);
    {
        // The block ends the painter before the image is handed to the writer.
        QPainter painter(&clean);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (size == image.size())
            painter.drawImage(0, 0, image);
        else
            painter.drawImage(QRect(QPoint(0, 0), size),
                              image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    QByteArray out;
    QBuffer output(&out);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "jpeg");
    writer.setQuality(80);
    if (!writer.write(clean))
        return std::nullopt;
    // Checked on the encoded bytes, because the size of the JPEG is known only after writing.
    if (out.size() > kPhotoMaxBytes)
        return std::nullopt;
    return out;
}

// Decoding and scaling run on the global thread pool, so the thread that awaits this stays free.
// The bytes are taken by value and moved into the job, which therefore doesn't depend on the
// caller's buffer.
QCoro::Task<std::optional<QByteArray>> shrinkPhotoInWorker(QByteArray bytes) {
    // QPromise can only be moved, so a shared pointer lets both this coroutine and the job hold
    // it. The promise is started and its future taken before the job is queued.
    auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    QFuture<std::optional<QByteArray>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, bytes = std::move(bytes)] {
        promise->addResult(shrinkPhoto(bytes));
        promise->finish();
    });
    co_await future;
    // An undecodable photo still counts as one result, an empty optional, and passes through as
    // such. The count is tested because result() must not be called on a future that ended without
    // any result.
    const std::optional<QByteArray> result = future.resultCount() > 0 ? future.result() : std::nullopt;
    co_return result;
}

SheetPhotoSource::SheetPhotoSource(ContextGetter context, ImagePicker picker)
    : context_(std::move(context)), picker_(std::move(picker)) {
    // The default picker offers common image types and uses only the first path returned. An empty
    // list means that the dialog gave no file, which pick() treats as a cancel.
    if (!picker_)
        picker_ = []() -> QCoro::Task<std::optional<QString>> {
            services::FileSelector* selector = PlatformServices::fileSelector();
            if (!selector)
                co_return std::nullopt;
            services::OpenFilesOptions options;
            options.title = currentLocalizations().toolPhotoAlbum();
            options.filters = {{currentLocalizations().toolPhotoFilterLabel(),
                                {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.png"),
                                 QStringLiteral("*.webp"), QStringLiteral("*.gif"), QStringLiteral("*.bmp")}}};
            auto open = selector->openFiles(options);
            const QStringList files = co_await std::move(open);
            if (files.isEmpty())
                co_return std::nullopt;
            co_return files.first();
        };
}

// Builds the sheet and waits for a row to be clicked. The choice travels through the sheet as an
// int and is cast back to Pick at the end; a sheet closed without a choice gives nothing. The
// camera row needs cameraSupported and the skip row needs optional, so the album row is the only
// one that is always there.
QCoro::Task<std::optional<SheetPhotoSource::Pick>> SheetPhotoSource::showSheet(QWidget* context, bool optional,
                                                                               bool cameraSupported) {
    auto* sheet = new kit::ui::BottomSheet(context ? context->window() : nullptr);
    sheet->setObjectName(QStringLiteral("toolPhotoSheet"));
    sheet->panel()->setProperty("variant", "sheet");
    auto* content = new QWidget(sheet);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(4);
    auto* title = new QLabel(content);
    title->setObjectName(QStringLiteral("toolPhotoSheetTitle"));
    title->setTextFormat(Qt::PlainText);
    bindText(title, [](const AppLocalizations& l) { return l.toolPhotoSheetTitle(); });
    bindStyle(title, [title](const kit::theme::ThemeData& t) {
        QFont font = t.font(kit::theme::TextRole::TitleMedium);
        font.setBold(true);
        title->setFont(font);
    });
    column->addWidget(title);
    // The rows' click handlers hold this guarded pointer, which turns null if the sheet is
    // destroyed, instead of a raw one.
    QPointer<kit::ui::BottomSheet> guard(sheet);
    QPushButton* first = nullptr;
    const auto addRow = [&](const char* name, const char* icon, QString (AppLocalizations::*text)() const, Pick pick) {
        auto* row = new QPushButton(content);
        row->setObjectName(QString::fromLatin1(name));
        row->setProperty("variant", "text");
        row->setFlat(true);
        row->setStyleSheet(QStringLiteral("text-align: left; padding: 10px 8px;"));
        bindText(row, [text](const AppLocalizations& l) { return (l.*text)(); });
        bindStyle(row, [row, icon](const kit::theme::ThemeData& t) {
            row->setIcon(kit::ui::IconFont::instance().icon(QString::fromLatin1(icon),
                                                            QColor::fromRgba(t.colors.onSurface), 20));
        });
        kit::ui::drawFocusRing(row);
        QObject::connect(row, &QPushButton::clicked, sheet, [guard, pick] {
            if (guard)
                guard->finish(static_cast<int>(pick));
        });
        column->addWidget(row);
        // Remembers the topmost row for the default button: the camera when it is offered,
        // otherwise the album.
        if (!first)
            first = row;
    };
    if (cameraSupported)
        addRow("toolPhotoCamera", "camera", &AppLocalizations::toolPhotoTake, Pick::camera);
    addRow("toolPhotoAlbum", "images", &AppLocalizations::toolPhotoAlbum, Pick::album);
    if (optional)
        addRow("toolPhotoSkip", "image-off", &AppLocalizations::toolPhotoSkip, Pick::skip);
    sheet->setContent(content);
    if (first)
        sheet->setDefaultButton(first);
    auto waiting = sheet->execFor<int>();
    const std::optional<int> answer = co_await std::move(waiting);
    if (!answer)
        co_return std::nullopt;
    co_return static_cast<Pick>(*answer);
}

// Maps each way the choice can end to one PhotoChoice. No window, a dismissed sheet and no chosen
// file are all a cancel; a file that can't be opened, is too big or can't be shrunk is unusable.
// The runner treats the two differently, so keep them apart.
QCoro::Task<PhotoChoice> SheetPhotoSource::pick(bool optional) {
    QWidget* context = context_ ? context_() : nullptr;
    if (!context)
        co_return PhotoChoice{PhotoChoiceKind::cancel, {}};
    // No camera on the desktop: a file stands in for the album.
    auto sheet = showSheet(context, optional, false);
    const std::optional<Pick> pick = co_await std::move(sheet);
    if (!pick)
        co_return PhotoChoice{PhotoChoiceKind::cancel, {}};
    if (*pick == Pick::skip)
        co_return PhotoChoice{PhotoChoiceKind::skip, {}};
    std::optional<QString> path;
    try {
        auto picking = picker_();
        path = co_await std::move(picking);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[tools] photo pick failure:" << error.what();
    }
    if (!path || path->isEmpty())
        co_return PhotoChoice{PhotoChoiceKind::cancel, {}};
    QFile file(*path);
    // The size is tested before readAll(), so a file over 64 MiB is never loaded.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kPhotoFileMaxBytes)
        co_return PhotoChoice{PhotoChoiceKind::unusable, {}};
    QByteArray bytes = file.readAll();
    auto shrinking = shrinkPhotoInWorker(std::move(bytes));
    const std::optional<QByteArray> shrunk = co_await std::move(shrinking);
    if (!shrunk)
        co_return PhotoChoice{PhotoChoiceKind::unusable, {}};
    co_return PhotoChoice{PhotoChoiceKind::picked, *shrunk};
}

// --- the runner

std::shared_ptr<ToolPressRunner> ToolPressRunner::create(Options options) {
    return std::shared_ptr<ToolPressRunner>(new ToolPressRunner(std::move(options)));
}

// Stops the repeated status and silences further answers and view reloads. It doesn't cancel a
// press under way: that coroutine keeps the runner alive and runs on, with send() dropping its
// messages.
void ToolPressRunner::dispose() {
    disposed_ = true;
    statusTimer_.reset();
}

void ToolPressRunner::send(const Post& post, const boost::json::object& message) const {
    if (!disposed_ && post)
        post(message);
}

void ToolPressRunner::reloadViews() const {
    if (!disposed_ && options_.reloadViews)
        options_.reloadViews();
}

QCoro::Task<void> ToolPressRunner::handle(ToolFrameMessage message, Post post) {
    // The runner outlives the screen's hold on it until this press is answered.
    const std::shared_ptr<ToolPressRunner> self = shared_from_this();
    auto press = self->perform(std::move(message), std::move(post));
    co_await std::move(press);
}

// Each way out posts a final answer through send(), be it recorded, refused or failed. Status
// messages in between only tell the page what is being waited for.
QCoro::Task<void> ToolPressRunner::perform(ToolFrameMessage message, Post post) {
    const ToolPressTexts& texts = options_.texts;
    const TorvelToolAction* action = nullptr;
    for (const TorvelToolAction& candidate : options_.run.actions)
        if (candidate.id == message.actionId)
            action = &candidate; // the last of several with the id
    if (!action) {
        send(post, hostFailed(message, texts.unknownButton));
        co_return;
    }
    // Copies of the action's fields, so the steps after the awaits below don't go through the
    // pointer into the run's list.
    const QString locationMode = action->location;
    const QString photoMode = action->photo;
    const QString actionId = action->id;

    std::optional<TorvelToolFix> fix;
    const LocationNeed need = locationNeed(locationMode, options_.run.placeMode);
    if (need != LocationNeed::none) {
        send(post, hostStatus(message, texts.checkingLocation));
        std::optional<LocationFailure> failure;
        try {
            // Without a location source an empty coroutine stands in, so a missing source behaves
            // like a source that found nothing: an optional location goes on, a required one is
            // refused.
            auto fixing = options_.location
                              ? options_.location->fix()
                              : []() -> QCoro::Task<std::optional<TorvelToolFix>> { co_return std::nullopt; }();
            fix = co_await std::move(fixing);
            failure = options_.location ? options_.location->lastFailure() : std::nullopt;
        } catch (const std::exception& error) {
            qWarning().noquote() << "[tools] location failure:" << error.what();
            send(post, hostFailed(message, texts.couldNotSend));
            co_return;
        }
        if (!fix && need == LocationNeed::required) {
            const QString text = failure == LocationFailure::permission ? texts.allowLocation
                                 : failure == LocationFailure::timeout  ? texts.locationTimeout
                                                                        : texts.locationOff;
            send(post, hostRefused(message, QStringLiteral("location_required"), text));
            co_return;
        }
    }

    std::optional<QByteArray> photo;
    // Any mode but "none" asks for a photo, and only "optional" lets the member go without, so an
    // unknown mode counts as required.
    if (photoMode != QLatin1String("none")) {
        // One photo choice at a time per runner. A second press is answered at once and leaves the
        // first one's sheet and timer alone. There is no await between this test and setting the
        // flag, so no other press can slip in between.
        if (photoBusy_) {
            send(post, hostFailed(message, texts.photoBusy));
            co_return;
        }
        const bool optional = photoMode == QLatin1String("optional");
        photoBusy_ = true;
        send(post, hostStatus(message, texts.choosePhoto));
        statusTimer_ = std::make_unique<kit::Timer>();
        const boost::json::object again = hostStatus(message, texts.choosePhoto);
        // The status goes out once right away and then at each interval: with the default of 20
        // seconds, a choice that takes 50 seconds yields messages at 0, 20 and 40. The raw this is
        // valid because the runner owns the timer.
        statusTimer_->startRepeating(options_.statusInterval.count(), [this, post, again] { send(post, again); });
        PhotoChoice choice;
        bool failed = false;
        try {
            auto picking = options_.photo ? options_.photo->pick(optional)
                                          : []() -> QCoro::Task<PhotoChoice> { co_return PhotoChoice{}; }();
            choice = co_await std::move(picking);
        } catch (const std::exception& error) {
            qWarning().noquote() << "[tools] photo failure:" << error.what();
            // Only noted here, so that the timer and the busy flag are cleared in one place for
            // success and failure alike. A flag left set would refuse later photo presses.
            failed = true;
        }
        statusTimer_.reset();
        photoBusy_ = false;
        if (failed) {
            send(post, hostFailed(message, texts.couldNotSend));
            co_return;
        }
        switch (choice.kind) {
        case PhotoChoiceKind::picked:
            photo = choice.bytes;
            break;
        case PhotoChoiceKind::skip:
        case PhotoChoiceKind::cancel:
            // Skipping and cancelling mean the same: an optional photo is left out and the press
            // goes on.
            if (!optional) {
                send(post, hostRefused(message, QStringLiteral("photo_required"), texts.photoRequired));
                co_return;
            }
            break;
        case PhotoChoiceKind::unusable:
            // An unusable photo ends the press in both modes; it isn't sent without the photo the
            // member picked. Only the kind of answer differs.
            send(post, optional ? hostFailed(message, texts.photoUnusable)
                                : hostRefused(message, QStringLiteral("photo_required"), texts.photoUnusable));
            co_return;
        }
    }

    send(post, hostStatus(message, texts.recording));
    const std::chrono::milliseconds timeout = options_.pressTimeout;
    const boost::json::object inputs = message.inputsJson();
    // A press of the same button with the same inputs after one that may have been recorded goes with that
    // press's key, which the service records once: it answers the earlier record instead of a second one.
    const QString same = toolPressCreateKey(
        options_.run.id, actionId + QLatin1Char('\n') + QString::fromStdString(boost::json::serialize(inputs)));
    CreatesInDoubt<QString, TorvelToolPressed> presses(options_.doubts);
    CreatesInDoubt<QString, TorvelToolPressed>::Ways ways;
    ways.area = QStringLiteral("tools");
    ways.listBefore = [key = message.key] { return pressKey(key); };
    // Only a timeout leaves open whether the press was recorded. An exception_ptr can be examined
    // only by rethrowing it, and any other type falls through to false.
    ways.mayHaveMade = [](const std::exception_ptr& failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const TorvelToolException& error) {
            return error.kind() == TorvelToolErrorKind::timeout;
        } catch (...) {}
        return false;
    };
    const PressFunction pressFunction = options_.press;
    // The key comes in as a parameter and may be an earlier press's key, so message.key must not
    // be used here. Everything else is captured by value and doesn't rely on this coroutine's
    // locals.
    std::function<QCoro::Task<TorvelToolPressed>(QString)> pressing = [pressFunction, actionId, inputs, fix, photo,
                                                                       timeout](QString key) {
        return pressFunction(actionId, key, inputs, fix, photo, timeout);
    };
    try {
        auto creating = presses.create(same, std::move(ways), std::move(pressing));
        const CreateResult<TorvelToolPressed> created = co_await std::move(creating);
        // Rethrown so that a failure handed back as a value is answered by the same handlers as a
        // thrown one. The item is read only once no failure is set.
        if (created.failure)
            std::rethrow_exception(created.failure);
        const TorvelToolPressed pressed = *created.item;
        send(post, hostRecorded(message, pressed.recordedAt, pressed.place));
        reloadViews();
    } catch (const TorvelToolException& error) {
        qWarning().noquote() << "[tools] press failure:" << error.toString();
        // Answered: no earlier press of this key was recorded, so the next one has its own key.
        if (error.kind() != TorvelToolErrorKind::timeout && error.kind() != TorvelToolErrorKind::network)
            options_.doubts->forget(same);
        // The path is optional, and an empty one compares unequal to the text. This callback is
        // tested against disposal here because it doesn't go through send() or reloadViews(),
        // which test it themselves.
        if (error.kind() == TorvelToolErrorKind::refused && error.path() == QStringLiteral("ack_required") &&
            !disposed_ && options_.askAgain)
            options_.askAgain();
        send(post, answerForError(message, error, texts));
        // After a timeout the press may have been recorded after all, so the views are reloaded
        // just as after a success.
        if (error.kind() == TorvelToolErrorKind::timeout || error.status() == 502)
            reloadViews();
    } catch (const std::exception& error) {
        qWarning().noquote() << "[tools] press failure:" << error.what();
        send(post, hostFailed(message, texts.couldNotSend));
    }
}

} // namespace vl
