#pragma once

#include "app/api/dto/meeting_stt_progress.h"
#include "app/api/dto/permission_group_dto.h"
#include "app/api/dto/user_info_dto.h"
#include "app/api/dto/user_list_item_dto.h"
#include "kit/async/clock.h"
#include "kit/async/life_guard.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vl::kit {
class ProviderContainer;
} // namespace vl::kit

namespace vl::kit::router {
class Router;
} // namespace vl::kit::router

namespace vl::services {
class AudioRecorder;
} // namespace vl::services

namespace vl {

class AppLocalizations;
class LinearProgress;
class MeetingNoteApi;
class MeetingNoteRecordings;
class MeetingNoteSession;

// What the screen talks to; tests hand in fakes.
struct MeetingNoteScreenDeps {
    std::shared_ptr<MeetingNoteApi> api;
    std::function<QCoro::Task<QList<PermissionGroupDto>>()> permissionGroups;
    std::function<QCoro::Task<QList<UserListItemDto>>()> members;
    std::function<std::optional<UserInfoDto>()> currentUser;
    std::function<bool()> signedIn; // false once the member's sign-in has ended; none counts as signed in
    services::AudioRecorder* recorder = nullptr;
    kit::Clock* clock = nullptr;
    MeetingNoteRecordings* recordings = nullptr;
    std::function<void()> leave; // closes the screen
};

// The services of the running app: the API client, the signed-in member, the platform's recorder.
MeetingNoteScreenDeps meetingNoteScreenDeps(kit::ProviderContainer& container,
                                            std::function<kit::router::Router*()> router);

// "mm:ss" under an hour, else "hh:mm:ss".
QString meetingElapsedText(qint64 ms);
// The processing line with the transcription's progress, when there is one.
QString meetingProcessingText(const AppLocalizations& l, const std::optional<MeetingSttProgress>& progress);
// The failure line of a note that could not be made.
QString meetingFailureText(const AppLocalizations& l, const QString& status, const std::optional<QString>& reason);

class MeetingNoteRecordScreen : public QWidget {
    Q_OBJECT
public:
    enum class Phase { Idle, Starting, Recording, Processing, Done, Failed };

    explicit MeetingNoteRecordScreen(MeetingNoteScreenDeps deps, QWidget* parent = nullptr);
    ~MeetingNoteRecordScreen() override;

    Phase phase() const { return phase_; }
    // The back button: asks first while recording.
    void requestLeave();

    static constexpr qint64 kPollMs = 10000;
    static constexpr qint64 kPollLimitMs = 30 * 60 * 1000;
    static constexpr qint64 kBytesPerSecond = 32000; // 16 kHz mono 16-bit
    // How often the screen looks whether the other window's recording has ended.
    static constexpr qint64 kLockWatchMs = 2000;

private:
    struct PickChips;

    void build();
    void restyle();
    void refresh();
    void rebuildChips();
    void toggle(QList<std::int64_t>& set, std::int64_t id);
    void setPhase(Phase phase);
    void attach(std::shared_ptr<MeetingNoteSession> session);
    void onSessionChange();
    void onSessionFinished(bool onItsOwn);
    void startPolling(std::int64_t noteId);
    void stopPolling();
    // Another copy of the app records into the spool: said, and watched until it ends.
    void otherWindowRecords();

    QCoro::Task<void> loadPickLists();
    QCoro::Task<void> checkUnfinished();
    QCoro::Task<void> finishUnfinished(std::int64_t noteId, std::int64_t owner);
    QCoro::Task<void> startRecording();
    QCoro::Task<void> poll(std::int64_t noteId);
    QCoro::Task<void> confirmLeave();
    QCoro::Task<void> endRecording();

    MeetingNoteScreenDeps deps_;
    std::shared_ptr<MeetingNoteSession> session_;
    Phase phase_ = Phase::Idle;

    QList<PermissionGroupDto> groups_;
    QList<UserListItemDto> members_;
    bool loading_ = true;
    QList<std::int64_t> attendeeGroups_;
    QList<std::int64_t> attendeeMembers_;
    QList<std::int64_t> tagGroups_;

    bool consent_ = false;
    bool consentMissing_ = false;
    bool noPermission_ = false;
    bool groupsRefused_ = false;
    bool startFailed_ = false;
    // The failed start or finish was sent and not answered: it may have been done.
    // Why the start or the finish failed, for its text ("may have been done" while the service may have it).
    std::exception_ptr startFailure_;
    std::exception_ptr finishFailure_;
    bool finishFailed_ = false;
    bool slowProcessing_ = false;
    bool droppedAudio_ = false;
    bool unsentKept_ = false;
    bool unsentLost_ = false;
    bool audioMissing_ = false;         // the note lacks audio this computer could neither upload nor keep
    bool recordingElsewhere_ = false;   // the member's open recording was started on another device
    bool recordingOtherWindow_ = false; // another copy of the app on this computer records into the same folder
    QString failedStatus_;
    std::optional<QString> failedReason_;
    qint64 startedAtMs_ = 0;
    qsizetype unsentKeptBytes_ = 0; // kept audio the unfinished-recording flow has still to send
    qint64 pausedAtMs_ = 0;         // when capture ended by itself while the member has not ended the recording
    std::optional<qint64> firstPollMs_;
    std::optional<MeetingSttProgress> progress_;
    bool membersExpanded_ = false;

    std::unique_ptr<kit::Timer> clockTimer_;
    std::unique_ptr<kit::Timer> statusTimer_;
    std::unique_ptr<kit::Timer> lockWatch_;

    QPushButton* back_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* pickBlock_ = nullptr;
    LinearProgress* loadingBar_ = nullptr;
    QLabel* attendeesHeading_ = nullptr;
    QLabel* groupsLabel_ = nullptr;
    QLabel* groupsWebOnly_ = nullptr;
    QWidget* groupChips_ = nullptr;
    QPushButton* membersToggle_ = nullptr;
    QWidget* memberChips_ = nullptr;
    QLabel* tagsHeading_ = nullptr;
    QLabel* tagsHint_ = nullptr;
    QWidget* tagChips_ = nullptr;
    QCheckBox* consentBox_ = nullptr;
    QLabel* consentMissingLabel_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QLabel* noPermissionLabel_ = nullptr;
    QLabel* startFailedLabel_ = nullptr;
    QLabel* recordingLabel_ = nullptr;
    QLabel* elapsedLabel_ = nullptr;
    QLabel* queuedLabel_ = nullptr;
    QLabel* notKeptLabel_ = nullptr;
    QLabel* elsewhereLabel_ = nullptr;
    QLabel* audioMissingLabel_ = nullptr;
    QLabel* droppedLabel_ = nullptr;
    QLabel* silentLabel_ = nullptr;
    QLabel* streamErrorLabel_ = nullptr;
    QPushButton* endButton_ = nullptr;
    QLabel* processingLabel_ = nullptr;
    QLabel* slowLabel_ = nullptr;
    QLabel* queueFullLabel_ = nullptr;
    QLabel* rejectedLabel_ = nullptr;
    QLabel* readyLabel_ = nullptr;
    QLabel* failureLabel_ = nullptr;
    QLabel* finishFailedLabel_ = nullptr;
    QLabel* unsentLabel_ = nullptr;
    QList<QLabel*> errorLabels_;

    kit::LifeGuard guard_;
};

} // namespace vl
