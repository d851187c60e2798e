#pragma once

#include "app/widgets/media_playback.h"
#include "kit/async/life_guard.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QToolButton;
class QSlider;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

// An inline player for an audio file of a chat message (by the message id).
class AudioMessagePlayer : public QWidget {
    Q_OBJECT
public:
    AudioMessagePlayer(kit::ProviderContainer& container, QString fileId, std::optional<QString> fileName,
                       QWidget* parent = nullptr);
    ~AudioMessagePlayer() override;

    bool failed() const { return failed_; }
    bool isPlaying() const;
    // "position / length" as shown.
    QString timeText() const;
    MediaPlayback* playback() const { return player_.get(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void start();
    void fail();
    void refresh();

    kit::ProviderContainer& container_;
    QString fileId_;
    std::optional<QString> fileName_;
    std::unique_ptr<MediaPlayback> player_;
    bool started_ = false;
    bool failed_ = false;
    qint64 position_ = 0;
    qint64 duration_ = 0;
    QLabel* icon_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* time_ = nullptr;
    QToolButton* toggle_ = nullptr;
    QLabel* disabled_ = nullptr;
    kit::LifeGuard guard_;
};

// A full page that plays a chat video file, with controls once ready and a download button.
class VideoMessageView : public QWidget {
    Q_OBJECT
public:
    enum class Face { Loading, Ready, Failed };

    VideoMessageView(kit::ProviderContainer& container, QString fileId, QWidget* parent = nullptr);
    ~VideoMessageView() override;

    Face face() const { return face_; }
    MediaPlayback* playback() const { return player_.get(); }

signals:
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void start();
    void setFace(Face face);
    void refreshControls();

    kit::ProviderContainer& container_;
    QString fileId_;
    std::unique_ptr<MediaPlayback> player_;
    Face face_ = Face::Loading;
    bool started_ = false;
    QWidget* body_ = nullptr;
    QWidget* spinner_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* controls_ = nullptr;
    QToolButton* playPause_ = nullptr;
    QSlider* seek_ = nullptr;
    QLabel* time_ = nullptr;
    kit::LifeGuard guard_;
};

// Opens the video page modally over the whole window of `context`, with snack bars of its own; it closes (and
// releases its player) with its close button or Esc.
VideoMessageView* showVideoMessage(QWidget* context, kit::ProviderContainer& container, const QString& fileId);

} // namespace vl
