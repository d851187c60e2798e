/*
 * Plays chat audio inside a message row and chat video on a full-window page. Both widgets start
 * on their first show: they resolve the file's address in a detached coroutine, hand it to a
 * MediaPlayback and redraw from its callbacks. The audio row creates its player before asking for
 * the address, the video page only once the address has arrived and its scheme is checked. Each
 * coroutine carries a life token, revoked in the widget's destructor, and tests it after the await
 * before touching the widget.
 */
#include "app/screens/dm/widgets/media_players.h"

#include "app/chat/chat_files.h"
#include "app/screens/dm/widgets/chat_file_download.h"
#include "app/chat/chat_media_format.h"
#include "app/screens/dm/widgets/media_overlay.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "app/theme/theme_colors.h"
#include "app/widgets/progress_ring.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/modal_overlay.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace vl {

namespace {

QPixmap icon(const char* name, int size, const QColor& color) {
    return kit::ui::IconFont::instance().pixmap(QString::fromLatin1(name), size, color);
}

QToolButton* playerIconButton(QWidget* parent, const QString& name) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setMinimumSize(32, 32);
    button->setIconSize(QSize(20, 20));
    // Half of the 32 pixel minimum side, so the ring is round at that size.
    kit::ui::drawFocusRing(button, 16);
    return button;
}

} // namespace

// ---- AudioMessagePlayer ----

AudioMessagePlayer::AudioMessagePlayer(kit::ProviderContainer& container, QString fileId,
                                       std::optional<QString> fileName, QWidget* parent)
    : QWidget(parent), container_(container), fileId_(std::move(fileId)), fileName_(std::move(fileName)) {
    setObjectName(QStringLiteral("audio_player"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    icon_ = new QLabel(this);
    toggle_ = playerIconButton(this, QStringLiteral("audio_toggle"));
    connect(toggle_, &QToolButton::clicked, this, [this] {
        // There is no player before the first show, nor after fail() has let go of it.
        if (!player_)
            return;
        if (player_->isPlaying())
            player_->pause();
        else
            player_->play();
    });
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    name_ = new QLabel(this);
    name_->setTextFormat(Qt::PlainText);
    time_ = new QLabel(this);
    time_->setObjectName(QStringLiteral("audio_time"));
    column->addWidget(name_);
    column->addWidget(time_);
    disabled_ = new QLabel(this);
    row->addWidget(icon_);
    row->addWidget(toggle_);
    row->addLayout(column, 1);
    row->addWidget(disabled_);
    disabled_->hide();
    // A theme change and a language change both go through refresh(), which has to cope with being
    // called before the player exists.
    bindStyle(this, [this](const kit::theme::ThemeData&) { refresh(); });
    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
}

// Tells a coroutine still waiting for the address that this widget is gone, so that it does not
// use its pointer.
AudioMessagePlayer::~AudioMessagePlayer() { guard_.revoke(); }

bool AudioMessagePlayer::isPlaying() const { return player_ && player_->isPlaying(); }

QString AudioMessagePlayer::timeText() const {
    return formatPlaybackTime(position_, duration_) + QStringLiteral(" / ") + formatPlaybackTime(duration_, duration_);
}

void AudioMessagePlayer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Nothing is created or requested for a message that is never shown. The flag stays set, so
    // scrolling away and back neither restarts playback nor repeats a failed attempt.
    if (!started_) {
        started_ = true;
        start();
    }
}

// Creates the player, connects its callbacks and then asks for the address. The source is set
// last, so nothing the player reports about it can come before the callbacks are in place.
void AudioMessagePlayer::start() {
    player_ = createMediaPlayback(nullptr, false);
    if (!player_) {
        fail();
        return;
    }
    player_->onError = [this] { fail(); };
    // Position and duration are copied into the widget, so timeText() does not need the player and
    // still works after it is released.
    player_->onPosition = [this](qint64 ms) {
        position_ = ms;
        refresh();
    };
    player_->onDuration = [this](qint64 ms) {
        duration_ = ms;
        refresh();
    };
    player_->onPlayingChanged = [this](bool) { refresh(); };
    player_->onStatus = [this](MediaPlayback::Status status) {
        if (status == MediaPlayback::Status::Invalid)
            fail();
        refresh();
    };
    refresh();
    std::shared_ptr<ChatFileUrlCache> cache;
    try {
        // The provider read happens before the coroutine starts and can throw by itself, so it
        // needs its own handler besides the one around the await.
        cache = container_.read(chatFileUrlCacheProvider);
    } catch (const std::exception& error) {
        qWarning("[chat_files] audio address failed: %s", error.what());
        fail();
        return;
    }
    kit::startDetached("chat_files",
                       [](AudioMessagePlayer* self, kit::LifeToken alive, std::shared_ptr<ChatFileUrlCache> cache,
                          QString fileId) -> QCoro::Task<> {
                           QString url;
                           try {
                               auto resolving = cache->resolve(fileId, false, false);
                               url = co_await std::move(resolving);
                           } catch (const std::exception& error) {
                               qWarning("[chat_files] audio address failed: %s", error.what());
                               // The widget may have been destroyed during the await, so self is
                               // used only while the token still holds.
                               if (alive)
                                   self->fail();
                               co_return;
                           }
                           // The player is tested as well as the token: an error during the wait
                           // may already have run fail(), which empties player_.
                           if (alive && self->player_)
                               self->player_->setSource(QUrl(url));
                       }(this, guard_.token(), cache, fileId_));
}

// Moves the row to its failed face for good. An error callback and an Invalid status may both
// report the same trouble, so only the first call acts.
void AudioMessagePlayer::fail() {
    if (failed_)
        return;
    failed_ = true;
    // Released later: this may run inside one of the player's own callbacks.
    if (player_) {
        player_->onError = {};
        player_->onPosition = {};
        player_->onDuration = {};
        player_->onPlayingChanged = {};
        player_->onStatus = {};
        // release() empties player_ at once, so the rest of the widget sees no player from here
        // on, while the object itself is deleted on a later turn of the event loop.
        QTimer::singleShot(0, [player = player_.release()] { delete player; });
    }
    refresh();
}

// Rebuilds the whole row from the current state, so callbacks only store what changed and call
// this. The failed face hides the toggle and the time and shows the crossed circle instead.
void AudioMessagePlayer::refresh() {
    const QColor outline = currentColor(&kit::theme::ColorScheme::outline);
    const QColor primary = currentColor(&kit::theme::ColorScheme::primary);
    const QString name = fileName_.value_or(QString());
    QFont small = font();
    // Text is 85 percent of the widget's font but at least 7 points: 10 becomes 8.5, while 8 would
    // give 6.8 and is raised to 7. A font sized in pixels reports -1 and also ends at 7.
    small.setPointSizeF(qMax(7.0, font().pointSizeF() * 0.85));
    name_->setFont(small);
    time_->setFont(small);
    if (failed_) {
        icon_->setPixmap(icon("music", 20, outline));
        toggle_->hide();
        time_->hide();
        disabled_->show();
        disabled_->setPixmap(icon("circle-slash", 20, outline));
        // Measured after setFont(), so with the smaller font. A row 300 wide leaves the name 228
        // pixels; one 120 wide would leave 48, so the floor of 80 applies.
        name_->setText(name_->fontMetrics().elidedText(name, Qt::ElideRight, qMax(80, width() - 72)));
        name_->setStyleSheet(QStringLiteral("color: %1").arg(outline.name()));
        return;
    }
    icon_->setPixmap(icon("music", 20, primary));
    const bool playing = isPlaying();
    toggle_->setIcon(
        kit::ui::IconFont::instance().icon(playing ? QStringLiteral("pause") : QStringLiteral("play"), primary, 20));
    toggle_->setAccessibleName(playing ? currentLocalizations().chatPause() : currentLocalizations().chatPlay());
    // Without a file name the label is hidden and the row shows only the time.
    name_->setVisible(fileName_.has_value());
    name_->setText(name);
    time_->setText(timeText());
    time_->setStyleSheet(QStringLiteral("color: %1").arg(outline.name()));
}

// ---- VideoMessageView ----

VideoMessageView::VideoMessageView(kit::ProviderContainer& container, QString fileId, QWidget* parent)
    : QWidget(parent), container_(container), fileId_(std::move(fileId)) {
    setObjectName(QStringLiteral("video_page"));
    // A QWidget subclass does not paint a style sheet background unless this attribute is set. The
    // object name above must match the selector in the sheet.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#video_page { background: black; } QLabel { color: white; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 8, 8);
    auto* close = playerIconButton(this, QStringLiteral("video_close"));
    close->setIcon(kit::ui::IconFont::instance().icon(QStringLiteral("x"), Qt::white, 22));
    // The view only asks to be closed; whoever put it on screen decides how, as showVideoMessage()
    // does with its overlay.
    connect(close, &QToolButton::clicked, this, [this] { emit closeRequested(); });
    auto* download = playerIconButton(this, QStringLiteral("video_download"));
    download->setIcon(kit::ui::IconFont::instance().icon(QStringLiteral("download"), Qt::white, 22));
    connect(download, &QToolButton::clicked, this,
            [this] { launchChatFileDownload(this, container_, fileId_, currentLocalizations().chatDownloadFailed()); });
    bindTexts(this, [close, download](const AppLocalizations& l) {
        close->setAccessibleName(l.chatClose());
        close->setToolTip(l.chatClose());
        download->setAccessibleName(l.chatDownload());
        download->setToolTip(l.chatDownload());
    });
    bar->addWidget(close);
    bar->addStretch(1);
    bar->addWidget(download);
    column->addLayout(bar);

    body_ = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    // The ring, the error icon and later the video share this body, and setFace() decides which of
    // them is visible.
    auto* ring = new ProgressRing(32, 3, body_);
    ring->setColor(Qt::white);
    spinner_ = ring;
    error_ = new QLabel(body_);
    error_->setObjectName(QStringLiteral("video_error"));
    error_->setPixmap(icon("circle-alert", 48, Qt::white));
    error_->hide();
    bodyLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    bodyLayout->addWidget(error_, 0, Qt::AlignCenter);
    column->addWidget(body_, 1);

    controls_ = new QWidget(this);
    auto* controls = new QHBoxLayout(controls_);
    playPause_ = playerIconButton(controls_, QStringLiteral("video_toggle"));
    connect(playPause_, &QToolButton::clicked, this, [this] {
        if (!player_)
            return;
        player_->isPlaying() ? player_->pause() : player_->play();
    });
    seek_ = new QSlider(Qt::Horizontal, controls_);
    seek_->setObjectName(QStringLiteral("video_seek"));
    // sliderMoved comes from the user dragging the handle, not from setValue(). The position
    // updates written by refreshControls() therefore never come back as seeks.
    connect(seek_, &QSlider::sliderMoved, this, [this](int ms) {
        if (player_)
            player_->setPosition(ms);
    });
    time_ = new QLabel(controls_);
    auto* full = playerIconButton(controls_, QStringLiteral("video_fullscreen"));
    full->setIcon(kit::ui::IconFont::instance().icon(QStringLiteral("maximize"), Qt::white, 20));
    connect(full, &QToolButton::clicked, this, [this] {
        // window() is the top-level widget holding this page, so full screen is switched for that
        // whole window.
        QWidget* w = window();
        w->isFullScreen() ? w->showNormal() : w->showFullScreen();
    });
    bindTexts(this, [this, full](const AppLocalizations& l) {
        seek_->setAccessibleName(l.chatSeek());
        full->setAccessibleName(l.chatFullScreen());
        full->setToolTip(l.chatFullScreen());
    });
    controls->addWidget(playPause_);
    controls->addWidget(seek_, 1);
    controls->addWidget(time_);
    controls->addWidget(full);
    // Hidden until the video is ready, as there is nothing to play or seek before that.
    controls_->hide();
    column->addWidget(controls_);
}

VideoMessageView::~VideoMessageView() {
    // The token is revoked and the callbacks are cleared before the player goes, so nothing it
    // reports while shutting down reaches a view that is being destroyed. The child widgets still
    // exist here, since QWidget deletes them only after this destructor body.
    guard_.revoke();
    if (player_) {
        player_->onStatus = {};
        player_->onError = {};
        player_->onPosition = {};
        player_->onDuration = {};
        player_->onPlayingChanged = {};
    }
    // Releasing the player stops it, after its picture's renderer has ended.
    player_.reset();
}

void VideoMessageView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!started_) {
        started_ = true;
        start();
    }
}

void VideoMessageView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        emit closeRequested();
        return;
    }
    // Space works only once the video is ready. When a button has the focus it takes Space itself,
    // so this branch serves the view's own focus.
    if (event->key() == Qt::Key_Space && player_ && face_ == Face::Ready) {
        player_->isPlaying() ? player_->pause() : player_->play();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Resolves the address first and creates the player afterwards, so player_ stays null during the
// whole wait; the other methods test it for that reason.
void VideoMessageView::start() {
    std::shared_ptr<ChatFileUrlCache> cache;
    try {
        cache = container_.read(chatFileUrlCacheProvider);
    } catch (const std::exception& error) {
        qWarning("[chat_files] video address failed: %s", error.what());
        setFace(Face::Failed);
        return;
    }
    kit::startDetached("chat_files",
                       [](VideoMessageView* self, kit::LifeToken alive, std::shared_ptr<ChatFileUrlCache> cache,
                          QString fileId) -> QCoro::Task<> {
                           QString url;
                           try {
                               auto resolving = cache->resolve(fileId, false, false);
                               url = co_await std::move(resolving);
                           } catch (const std::exception& error) {
                               qWarning("[chat_files] video address failed: %s", error.what());
                               if (alive)
                                   self->setFace(Face::Failed);
                               co_return;
                           }
                           // The last await is behind, so this one test covers the direct uses of
                           // self below.
                           if (!alive)
                               co_return;
                           // Only the service's signed http(s) addresses are handed to the player.
                           const QString scheme = QUrl(url).scheme().toLower();
                           if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
                               self->setFace(Face::Failed);
                               co_return;
                           }
                           // The body is passed as the parent for the video's widget, so the
                           // player can only be made while the view exists.
                           self->player_ = createMediaPlayback(self->body_, true);
                           if (!self->player_) {
                               self->setFace(Face::Failed);
                               co_return;
                           }
                           auto* player = self->player_.get();
                           player->onError = [self] { self->setFace(Face::Failed); };
                           player->onStatus = [self](MediaPlayback::Status status) {
                               if (status == MediaPlayback::Status::Invalid)
                                   self->setFace(Face::Failed);
                               else if (status == MediaPlayback::Status::Ready && self->face_ == Face::Loading)
                                   self->setFace(Face::Ready);
                               self->refreshControls();
                           };
                           player->onPosition = [self](qint64) { self->refreshControls(); };
                           player->onDuration = [self](qint64) { self->refreshControls(); };
                           player->onPlayingChanged = [self](bool) { self->refreshControls(); };
                           if (QWidget* video = player->videoWidget()) {
                               // Kept hidden until setFace(Ready), so the spinner has the body to
                               // itself. It goes in front with stretch 1 and fills the body when
                               // shown. The cast relies on the constructor having given body_ a
                               // QVBoxLayout.
                               video->hide();
                               static_cast<QVBoxLayout*>(self->body_->layout())->insertWidget(0, video, 1);
                           }
                           // Set last, once the callbacks and the video widget are in place.
                           player->setSource(QUrl(url));
                       }(this, guard_.token(), cache, fileId_));
}

// Switches between loading, ready and failed. Setting the current face again does nothing, and
// Failed is final, so a late Ready cannot bring back the controls; a ready video can still fail.
void VideoMessageView::setFace(Face face) {
    if (face_ == face || face_ == Face::Failed)
        return;
    face_ = face;
    spinner_->setVisible(face == Face::Loading);
    error_->setVisible(face == Face::Failed);
    controls_->setVisible(face == Face::Ready);
    if (player_ && player_->videoWidget())
        player_->videoWidget()->setVisible(face == Face::Ready);
    if (face == Face::Ready) {
        // Ready is set only from the player's own status callback, so player_ exists here.
        // Playback starts by itself, and the focus moves to the play button so that the keyboard
        // can pause at once.
        player_->play();
        playPause_->setFocus(Qt::OtherFocusReason);
    }
    refreshControls();
}

// Reads the state straight from the player on every call and keeps no copy, unlike the audio row.
// Without a player it leaves the controls untouched.
void VideoMessageView::refreshControls() {
    if (!player_)
        return;
    const bool playing = player_->isPlaying();
    playPause_->setIcon(
        kit::ui::IconFont::instance().icon(playing ? QStringLiteral("pause") : QStringLiteral("play"), Qt::white, 20));
    playPause_->setAccessibleName(playing ? currentLocalizations().chatPause() : currentLocalizations().chatPlay());
    const qint64 duration = player_->duration();
    // The slider counts milliseconds in an int, so longer values are capped at INT_MAX, which is a
    // little under 25 days.
    seek_->setRange(0, static_cast<int>(qMin<qint64>(duration, INT_MAX)));
    // During a drag the handle belongs to the user; writing the playing position would pull it
    // from under the pointer.
    if (!seek_->isSliderDown())
        seek_->setValue(static_cast<int>(qMin<qint64>(player_->position(), INT_MAX)));
    time_->setText(formatPlaybackTime(player_->position(), duration) + QStringLiteral(" / ") +
                   formatPlaybackTime(duration, duration));
}

// Returns the view, or null without a context. The view belongs to the overlay's panel and goes
// with the overlay after closing, so a caller must not keep the pointer beyond that. The container
// must outlive the view, which holds a reference to it.
VideoMessageView* showVideoMessage(QWidget* context, kit::ProviderContainer& container, const QString& fileId) {
    if (!context)
        return nullptr;
    // Modal, so the list's own players and controls stay out of reach while the video plays.
    kit::ui::ModalOverlay* overlay = makeMediaOverlay(context);
    auto* layout = new QVBoxLayout(overlay->panel());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new VideoMessageView(container, fileId, overlay->panel());
    layout->addWidget(view);
    // Both the close button and Esc in the view arrive here as the same signal.
    QObject::connect(view, &VideoMessageView::closeRequested, overlay, [overlay] { overlay->finish(); });
    overlay->open();
    // Gives the view the keys, so Esc reaches its keyPressEvent() while the video is still
    // loading.
    view->setFocus(Qt::OtherFocusReason);
    return view;
}

} // namespace vl
