/*
 * Runs the screen where a member picks attendees and tags, records a meeting and waits for its
 * note. A phase value drives the widgets: handlers change fields and call refresh(), which
 * rewrites texts and visibility from them. Capture and upload belong to a session that the
 * app-wide recordings owner holds, so the session can outlive the screen, and a reopened screen
 * follows it through attach(). Once the session finishes, its outcome is read, the session is
 * released and the note's status is polled. An idle screen also offers to finish or discard a
 * recording this computer left open. Coroutines check a life token after awaiting, before touching
 * the screen.
 */
#include "app/screens/home/meeting_note/meeting_note_record_screen.h"
#include "app/api/write_outcome.h"
#include "app/api/write_shapes.h"

#include "app/api/api_client.h"
#include "app/api/meeting_note_api.h"
#include "app/api/permission_api.h"
#include "app/api/user_api.h"
#include "app/config/platform_services.h"
#include "app/l10n/bind_text.h"
#include "app/meeting_note/meeting_note_recordings.h"
#include "app/meeting_note/sign_out_guard.h"
#include "app/auth/auth_controller.h"
#include "app/theme/bind_style.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/linear_progress.h"
#include "kit/async/detached.h"
#include "kit/http/http_error.h"
#include "kit/router/router.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"

#include <QCheckBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

// Plain text keeps Qt from guessing rich text out of the content, so a text holding angle brackets
// is shown as written.
QLabel* makeLabel(QWidget* parent, const char* name, bool wrap = true) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

// HexArgb puts the alpha first, the order Qt style sheets read in an eight-digit colour: opaque
// red becomes #ffff0000.
QString css(QRgb rgb) { return QColor::fromRgba(rgb).name(QColor::HexArgb); }

// A question whose confirm answer may lose audio held only in memory opens on the answer that keeps it.
QCoro::Task<bool> askKeepingFirst(QWidget* context, kit::ui::ConfirmDialogOptions options, bool losesAudio) {
    kit::ui::ModalOverlay* dialog = kit::ui::createConfirmDialog(context, options);
    // This has to come before execFor(), which opens the dialog.
    if (losesAudio)
        openOnKeepingAnswer(dialog);
    auto asking = dialog->execFor<bool>();
    // A dialog that ends without an answer yields no value, and that counts as declining, so the
    // caller does nothing that loses audio.
    const std::optional<bool> answer = co_await std::move(asking);
    co_return answer.value_or(false);
}

// The consent box draws its own mark: a bordered box, filled with a tick once checked, in the theme's
// colours, where the platform style drew a bare tick with no box on some themes.
class ConsentCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // The style is asked only for geometry and for the label; box and tick are painted here from
    // the current theme. Colours are read at each paint, so a theme change needs no more than a
    // repaint.
    void paintEvent(QPaintEvent*) override {
        QStyleOptionButton option;
        initStyleOption(&option);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto& colors = kit::theme::ThemeManager::instance().current().colors;
        const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
        // The box is inset by one pixel on each side so the 2-pixel outline stays within `side`.
        // With a 20 by 20 indicator at the origin, side is 18, the integer centre is (9, 9), and
        // the box starts at (1, 1) and is 16 wide; its stroke then covers 0 to 18.
        const int side = qMin(18, qMin(indicator.width(), indicator.height()));
        const QRectF box(indicator.center().x() - side / 2.0 + 1, indicator.center().y() - side / 2.0 + 1, side - 2,
                         side - 2);
        const QColor ink = QColor::fromRgba(isEnabled() ? colors.primary : colors.outlineVariant);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ink);
            painter.drawRoundedRect(box, 3, 3);
            QPen tick(QColor::fromRgba(colors.onPrimary), 2);
            tick.setCapStyle(Qt::RoundCap);
            tick.setJoinStyle(Qt::RoundJoin);
            painter.setPen(tick);
            // The tick's points are fractions of the box width, so it scales with the box. For a
            // width of 16 it runs from (3.52, 8.32) down to (6.72, 11.52) and up to (12.48, 4.8),
            // measured from the top left corner.
            const QPointF o = box.topLeft();
            const qreal w = box.width();
            painter.drawPolyline(QPolygonF{o + QPointF(w * 0.22, w * 0.52), o + QPointF(w * 0.42, w * 0.72),
                                           o + QPointF(w * 0.78, w * 0.30)});
        } else {
            painter.setPen(QPen(QColor::fromRgba(isEnabled() ? colors.outline : colors.outlineVariant), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box, 3, 3);
        }
        // The label is drawn in whatever rectangle the option holds, so it is narrowed to the
        // contents area first; with the full rectangle the text would run over the box.
        option.rect = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
        style()->drawControl(QStyle::CE_CheckBoxLabel, &option, &painter, this);
    }
};

// Takes the API pointer by value, so the coroutine frame keeps the object alive until the answer
// is in, even when the caller has let go of its own copy.
QCoro::Task<QList<PermissionGroupDto>> listGroups(std::shared_ptr<PermissionApi> api) {
    auto task = api->list();
    auto out = co_await std::move(task);
    co_return out;
}

// Holds the API by value for as long as the request runs, as listGroups() does, and passes on only
// the users from the answer.
QCoro::Task<QList<UserListItemDto>> listMembers(std::shared_ptr<UserApi> api) {
    auto task = api->getUserList();
    auto answer = co_await std::move(task);
    co_return answer.users;
}

// `member` is the one signed in, still under the sign-in `signIn` was taken in.
bool isSignedInAs(const std::function<std::optional<UserInfoDto>()>& currentUser, std::int64_t member,
                  const kit::LifeToken& signIn) {
    // The token is checked besides the id: a member who signed out and in again has the same id,
    // but work begun under the earlier sign-in must not go on under the new one.
    if (!signIn)
        return false;
    const std::optional<UserInfoDto> user = currentUser ? currentUser() : std::nullopt;
    return user && user->id == member;
}

} // namespace

// Wires the screen to the running app. The screen itself reaches these services only through the
// struct, so other functions can be put in their place.
MeetingNoteScreenDeps meetingNoteScreenDeps(kit::ProviderContainer& container,
                                            std::function<kit::router::Router*()> router) {
    MeetingNoteScreenDeps deps;
    deps.api = std::make_shared<MeetingNoteApi>(apiClient());
    deps.permissionGroups = [] { return listGroups(permissionApi()); };
    deps.members = [] { return listMembers(userApi()); };
    // The two lambdas below keep this address and read the container at each call, so the
    // container has to outlive the screen and any coroutine that copied them.
    kit::ProviderContainer* holder = &container;
    deps.currentUser = [holder]() -> std::optional<UserInfoDto> {
        const auto auth = holder->read(authControllerProvider);
        const AuthState* state = auth.valueOrNull();
        // An unknown sign-in state gives no member here, while signedIn below lets the same state
        // pass as still signed in.
        if (!state || !state->isAuthenticated || !state->user)
            return std::nullopt;
        return state->user;
    };
    deps.signedIn = [holder] {
        const auto auth = holder->read(authControllerProvider);
        const AuthState* state = auth.valueOrNull();
        // Only a sign-in known to have ended counts; a state being rebuilt does not end a recording.
        return !state || state->isAuthenticated;
    };
    deps.recorder = PlatformServices::audioRecorder();
    deps.recordings = &meetingNoteRecordings();
    // The router is asked for at the moment of leaving, not when the struct is built; when there
    // is none, leaving does nothing.
    deps.leave = [router] {
        if (kit::router::Router* r = router ? router() : nullptr)
            r->pop();
    };
    return deps;
}

// Whole seconds are split by division, and the hours appear only when there are any: 65999 ms
// gives 65 seconds and "01:05", 3725000 ms gives 3725 seconds and "01:02:05". A negative time, as
// after the clock was set back, shows "00:00". Hours are not wrapped, so 100 hours take three
// digits.
QString meetingElapsedText(qint64 ms) {
    const qint64 total = std::max<qint64>(0, ms / 1000);
    const qint64 hours = total / 3600;
    const qint64 minutes = (total / 60) % 60;
    const qint64 seconds = total % 60;
    auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (hours == 0)
        return two(minutes) + QLatin1Char(':') + two(seconds);
    return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds);
}

// Without progress only the general text is shown. A queue position above zero wins over the
// segment count, since a note still waiting has no segment to report; the estimate is added only
// beside a queue position.
QString meetingProcessingText(const AppLocalizations& l, const std::optional<MeetingSttProgress>& progress) {
    QString text = l.meetingNoteProcessing();
    if (!progress)
        return text;
    QString detail;
    if (progress->queuePos && *progress->queuePos > 0) {
        detail = l.meetingNoteQueuePosition(QString::number(*progress->queuePos));
        if (progress->etaSec) {
            const std::int64_t eta = *progress->etaSec;
            // Seconds are rounded up to whole minutes so the estimate never reads zero: 60 gives
            // 1, 61 gives (61 + 59) / 60 = 2, and a zero or negative estimate is shown as 1.
            const std::int64_t minutes = eta > 0 ? (eta + 59) / 60 : 1;
            detail += QStringLiteral(" · ") + l.meetingNoteAboutMinutes(QString::number(minutes));
        }
    } else if (progress->total && *progress->total > 0) {
        const std::int64_t total = *progress->total;
        // `done` counts finished segments, so the one in work is the next. With 2 of 5 done it
        // says 3 of 5; with 5 of 5 done the minimum holds it at 5 rather than 6.
        detail = l.meetingNoteSegment(QString::number(std::min(progress->done + 1, total)), QString::number(total));
    }
    if (!detail.isEmpty())
        text += QStringLiteral(" · ") + detail;
    return text;
}

// Only the pair "failed" and "no_speech" has its own text. Other statuses, a missing reason and
// the empty status of a failure that came before any polling all get the general one.
QString meetingFailureText(const AppLocalizations& l, const QString& status, const std::optional<QString>& reason) {
    if (status == QStringLiteral("failed") && reason == QStringLiteral("no_speech"))
        return l.meetingNoteNoSpeech();
    return l.meetingNoteFailed();
}

MeetingNoteRecordScreen::MeetingNoteRecordScreen(MeetingNoteScreenDeps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)) {
    // The timers below are bound to this clock and attach() reads from the recordings, so both
    // defaults have to be in place before either is used.
    if (!deps_.clock)
        deps_.clock = &kit::defaultClock();
    if (!deps_.recordings)
        deps_.recordings = &meetingNoteRecordings();
    clockTimer_ = std::make_unique<kit::Timer>(*deps_.clock);
    statusTimer_ = std::make_unique<kit::Timer>(*deps_.clock);
    lockWatch_ = std::make_unique<kit::Timer>(*deps_.clock);
    setObjectName(QStringLiteral("meetingNoteRecordScreen"));
    // The widgets have to exist before the bindings are made, because refresh() and restyle()
    // write to them without checking for null.
    build();
    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
    bindStyle(this, [this](const kit::theme::ThemeData&) { restyle(); });

    if (auto running = deps_.recordings->current()) {
        // A recording started earlier is still going, draining or waiting to be shown: follow it.
        attach(std::move(running));
    }
    // Runs beside whatever phase the screen is in; Start stays disabled until it has cleared
    // `loading_`.
    kit::startDetached("meeting_note", loadPickLists());
    // attach() has moved the phase off Idle when there was a session to follow, so a recording
    // that is live in this app is not offered as an unfinished one.
    if (phase_ == Phase::Idle) {
        // The timer's context ends the call with the screen.
        QTimer::singleShot(0, this, [this] { kit::startDetached("meeting_note", checkUnfinished()); });
    }
    refresh();
}

// The timers' callbacks and the session's callback all reach into this object, so they are cut off
// before its fields are destroyed. Coroutines still under way are held off by the life token
// instead.
MeetingNoteRecordScreen::~MeetingNoteRecordScreen() {
    clockTimer_->stop();
    statusTimer_->stop();
    lockWatch_->stop();
    // The recording is not this screen's to end: the app-wide owner keeps it until it has finished.
    if (session_)
        session_->setOnChange({});
}

// Creates the widgets of all phases once, in the order they appear on screen; refresh() later
// shows the ones that fit the phase. Texts and colours are not set here but by refresh() and
// restyle(), so a change of language or theme needs no rebuild.
void MeetingNoteRecordScreen::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setProperty("variant", QStringLiteral("appBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 16, 8);
    back_ = new QPushButton(bar);
    back_->setObjectName(QStringLiteral("meetingNoteBack"));
    back_->setFixedSize(40, 40);
    back_->setFocusPolicy(Qt::StrongFocus);
    kit::ui::drawFocusRing(back_, 20);
    connect(back_, &QPushButton::clicked, this, [this] { requestLeave(); });
    title_ = makeLabel(bar, "meetingNoteTitle", false);
    title_->setProperty("textRole", QStringLiteral("appBarTitle"));
    barRow->addWidget(back_);
    barRow->addWidget(title_, 1);
    outer->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("meetingNoteBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 24);
    column->setSpacing(12);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    pickBlock_ = new QWidget(body);
    auto* pick = new QVBoxLayout(pickBlock_);
    pick->setContentsMargins(0, 0, 0, 0);
    pick->setSpacing(10);
    loadingBar_ = new LinearProgress(pickBlock_);
    loadingBar_->setFixedHeight(4);
    attendeesHeading_ = makeLabel(pickBlock_, "meetingNoteAttendeesHeading");
    attendeesHeading_->setProperty("textRole", QStringLiteral("titleMedium"));
    groupsLabel_ = makeLabel(pickBlock_, "meetingNoteGroupsLabel");
    groupsWebOnly_ = makeLabel(pickBlock_, "meetingNoteGroupsWebOnly");
    groupsWebOnly_->setProperty("textRole", QStringLiteral("bodySmall"));
    groupChips_ = new QWidget(pickBlock_);
    groupChips_->setObjectName(QStringLiteral("meetingNoteGroupChips"));
    // The flow starts empty; rebuildChips() finds this layout through the container and adds the
    // chips once the lists are loaded.
    new FlowLayout(groupChips_, 8);
    membersToggle_ = new QPushButton(pickBlock_);
    membersToggle_->setObjectName(QStringLiteral("meetingNoteMembersToggle"));
    membersToggle_->setProperty("variant", QStringLiteral("text"));
    membersToggle_->setCheckable(true);
    kit::ui::drawFocusRing(membersToggle_, 8);
    // refresh() writes the button's text but not its checked state, so calling it from here does
    // not set off the signal again.
    connect(membersToggle_, &QPushButton::toggled, this, [this](bool on) {
        membersExpanded_ = on;
        refresh();
    });
    memberChips_ = new QWidget(pickBlock_);
    memberChips_->setObjectName(QStringLiteral("meetingNoteMemberChips"));
    new FlowLayout(memberChips_, 8);
    tagsHeading_ = makeLabel(pickBlock_, "meetingNoteTagsHeading");
    tagsHeading_->setProperty("textRole", QStringLiteral("titleMedium"));
    tagsHint_ = makeLabel(pickBlock_, "meetingNoteTagsHint");
    tagsHint_->setProperty("textRole", QStringLiteral("bodySmall"));
    tagChips_ = new QWidget(pickBlock_);
    tagChips_->setObjectName(QStringLiteral("meetingNoteTagChips"));
    new FlowLayout(tagChips_, 8);
    consentBox_ = new ConsentCheckBox(pickBlock_);
    consentBox_->setObjectName(QStringLiteral("meetingNoteConsent"));
    kit::ui::drawFocusRing(consentBox_, 6);
    connect(consentBox_, &QCheckBox::toggled, this, [this](bool on) {
        consent_ = on;
        refresh();
    });
    for (QWidget* w :
         std::initializer_list<QWidget*>{loadingBar_, attendeesHeading_, groupsLabel_, groupsWebOnly_, groupChips_,
                                         membersToggle_, memberChips_, tagsHeading_, tagsHint_, tagChips_, consentBox_})
        pick->addWidget(w);
    // The column would otherwise stretch the button across its full width; Maximum keeps it no
    // wider than its own text needs.
    membersToggle_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    column->addWidget(pickBlock_);

    // Labels made through this helper are also entered in `errorLabels_`, the list restyle()
    // paints in the error colour. A label made with makeLabel() alone keeps the ordinary text
    // colour.
    auto error = [&](const char* name) {
        QLabel* label = makeLabel(body, name);
        errorLabels_.append(label);
        return label;
    };
    consentMissingLabel_ = error("meetingNoteConsentMissing");
    column->addWidget(consentMissingLabel_);
    startButton_ = new QPushButton(body);
    startButton_->setObjectName(QStringLiteral("meetingNoteStart"));
    startButton_->setProperty("variant", QStringLiteral("filled"));
    kit::ui::drawFocusRing(startButton_, 10);
    connect(startButton_, &QPushButton::clicked, this,
            [this] { kit::startDetached("meeting_note", startRecording()); });
    column->addWidget(startButton_);
    elsewhereLabel_ = makeLabel(body, "meetingNoteElsewhere");
    column->addWidget(elsewhereLabel_);
    // The desktop has no microphone permission: an input that cannot be used is one that is missing.
    noPermissionLabel_ = error("meetingNoteNoMicrophone");
    startFailedLabel_ = error("meetingNoteStartFailed");
    column->addWidget(noPermissionLabel_);
    column->addWidget(startFailedLabel_);

    recordingLabel_ = makeLabel(body, "meetingNoteRecordingLabel");
    recordingLabel_->setAlignment(Qt::AlignHCenter);
    elapsedLabel_ = makeLabel(body, "meetingNoteElapsed");
    elapsedLabel_->setAlignment(Qt::AlignHCenter);
    elapsedLabel_->setProperty("textRole", QStringLiteral("displaySmall"));
    column->addWidget(recordingLabel_);
    column->addWidget(elapsedLabel_);
    queuedLabel_ = makeLabel(body, "meetingNoteQueued");
    column->addWidget(queuedLabel_);
    notKeptLabel_ = error("meetingNoteNotKept");
    column->addWidget(notKeptLabel_);
    droppedLabel_ = error("meetingNoteDropped");
    silentLabel_ = error("meetingNoteSilent");
    streamErrorLabel_ = error("meetingNoteStreamError");
    column->addWidget(droppedLabel_);
    column->addWidget(silentLabel_);
    column->addWidget(streamErrorLabel_);
    endButton_ = new QPushButton(body);
    endButton_->setObjectName(QStringLiteral("meetingNoteEnd"));
    endButton_->setProperty("variant", QStringLiteral("filled"));
    kit::ui::drawFocusRing(endButton_, 10);
    connect(endButton_, &QPushButton::clicked, this, [this] { kit::startDetached("meeting_note", endRecording()); });
    column->addWidget(endButton_);

    processingLabel_ = makeLabel(body, "meetingNoteProcessing");
    slowLabel_ = makeLabel(body, "meetingNoteSlow");
    queueFullLabel_ = error("meetingNoteQueueFull");
    rejectedLabel_ = error("meetingNoteRejected");
    readyLabel_ = makeLabel(body, "meetingNoteReady");
    readyLabel_->setProperty("textRole", QStringLiteral("titleMedium"));
    failureLabel_ = error("meetingNoteFailure");
    finishFailedLabel_ = makeLabel(body, "meetingNoteFinishFailed");
    unsentLabel_ = error("meetingNoteUnsent");
    audioMissingLabel_ = error("meetingNoteAudioMissing");
    for (QLabel* label : {processingLabel_, slowLabel_, queueFullLabel_, rejectedLabel_, readyLabel_, failureLabel_,
                          finishFailedLabel_, unsentLabel_, audioMissingLabel_})
        column->addWidget(label);
    // The stretch takes the spare height, so the visible blocks stay at the top as others are
    // hidden.
    column->addStretch(1);
}

// Applies whatever depends on the theme. It reads the theme afresh and overwrites earlier values,
// so it may run any number of times; rebuildChips() calls it too.
void MeetingNoteRecordScreen::restyle() {
    const kit::theme::ThemeData& theme = kit::theme::ThemeManager::instance().current();
    const QString errorCss = QStringLiteral("color: %1; background: transparent;").arg(css(theme.colors.error));
    for (QLabel* label : errorLabels_)
        label->setStyleSheet(errorCss);
    tagsHint_->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(css(theme.colors.onSurfaceVariant)));
    // The fonts are copied from the widget's own font, so the family follows the app and only
    // weight and size are fixed here.
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    bold.setPixelSize(16);
    recordingLabel_->setFont(bold);
    QFont labelFont = font();
    labelFont.setWeight(QFont::DemiBold);
    labelFont.setPixelSize(13);
    groupsLabel_->setFont(labelFont);
    QFont large = font();
    large.setPixelSize(40);
    large.setWeight(QFont::DemiBold);
    elapsedLabel_->setFont(large);
    back_->setIcon(kit::ui::IconFont::instance().icon(QStringLiteral("arrow-left"),
                                                      QColor::fromRgba(theme.appBar.foreground), 22));
    back_->setIconSize(QSize(22, 22));
    back_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    const QString chipCss =
        QStringLiteral(
            "QPushButton { border: 1px solid %1; border-radius: 8px; padding: 5px 12px; color: %2;"
            " background: transparent; }"
            "QPushButton:checked { background: %3; color: %4; border-color: %3; }"
            "QPushButton:disabled { color: %5; }")
            .arg(css(theme.colors.outline), css(theme.colors.onSurfaceVariant), css(theme.colors.secondaryContainer),
                 css(theme.colors.onSecondaryContainer), css(theme.colors.outlineVariant));
    // The sheet is set on the containers, and their child buttons inherit it, so no chip needs a
    // sheet of its own.
    for (QWidget* flow : {groupChips_, memberChips_, tagChips_})
        flow->setStyleSheet(chipCss);
    loadingBar_->setColors(QColor::fromRgba(theme.colors.primary), QColor::fromRgba(theme.colors.surfaceVariant));
}

void MeetingNoteRecordScreen::rebuildChips() {
    // `set` points at one of the screen's selection lists, and the click handlers keep that
    // pointer. It therefore has to be a field of the screen, as the three calls below pass, and
    // never a local list.
    auto fill = [this](QWidget* flow, const char* prefix, const QList<std::pair<std::int64_t, QString>>& items,
                       QList<std::int64_t>* set) {
        for (QObject* child : flow->children()) {
            if (auto* button = qobject_cast<QPushButton*>(child))
                delete button;
        }
        for (const auto& [id, name] : items) {
            auto* chip = new QPushButton(name, flow);
            chip->setObjectName(QString::fromLatin1(prefix) + QString::number(id));
            chip->setCheckable(true);
            chip->setAccessibleName(name);
            // refresh() reads this id back to find out whether the chip is selected, so the
            // property name has to match there.
            chip->setProperty("chipId", QVariant::fromValue<qlonglong>(id));
            kit::ui::drawFocusRing(chip, 8);
            // The selection list is what counts, not the button's own check mark. A click flips
            // the mark by itself; outside Idle the list stays as it was and refresh() puts the
            // mark back. `clicked` is used because setChecked() in refresh() does not emit it,
            // whereas `toggled` would fire and change the list again.
            connect(chip, &QPushButton::clicked, this, [this, set, id] {
                if (phase_ == Phase::Idle)
                    toggle(*set, id);
                refresh();
            });
            flow->layout()->addWidget(chip);
        }
    };
    QList<std::pair<std::int64_t, QString>> groups;
    for (const PermissionGroupDto& g : groups_)
        groups.append({g.id, g.name});
    QList<std::pair<std::int64_t, QString>> members;
    for (const UserListItemDto& m : members_)
        members.append({m.id, m.name});
    fill(groupChips_, "meetingNoteGroup_", groups, &attendeeGroups_);
    fill(memberChips_, "meetingNoteMember_", members, &attendeeMembers_);
    // The same groups are offered twice, once as attendees and once as tags, each with its own
    // name prefix and its own selection list, so picking a group in one does not pick it in the
    // other.
    fill(tagChips_, "meetingNoteTag_", groups, &tagGroups_);
    restyle();
}

// removeOne() returns false when the id was absent, and only then is it added. From [3, 5],
// toggling 5 gives [3], and toggling it again gives [3, 5]; an id does not enter twice this way.
void MeetingNoteRecordScreen::toggle(QList<std::int64_t>& set, std::int64_t id) {
    if (!set.removeOne(id))
        set.append(id);
}

// Rebuilds what the screen shows from its fields and the session, whatever changed. It runs every
// second while recording and may be called after any change; apart from fixing the moment of a
// pause it alters no state.
void MeetingNoteRecordScreen::refresh() {
    const AppLocalizations& l = currentLocalizations();
    const bool picking = phase_ == Phase::Idle || phase_ == Phase::Starting;
    const bool recording = phase_ == Phase::Recording;
    title_->setText(l.meetingNoteTitle());
    back_->setAccessibleName(l.meetingNoteBack());
    pickBlock_->setVisible(picking);
    loadingBar_->setVisible(loading_);
    attendeesHeading_->setText(l.meetingNoteAttendees());
    groupsLabel_->setText(l.meetingNotePermissionGroups());
    // Groups refused to this member: the heading says where they are managed rather than standing empty.
    groupsWebOnly_->setText(l.cfgPermissionsWebOnly());
    groupsWebOnly_->setVisible(groupsRefused_);
    membersToggle_->setText((membersExpanded_ ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) +
                            l.meetingNoteMembers(QString::number(attendeeMembers_.size())));
    membersToggle_->setAccessibleName(l.meetingNoteMembers(QString::number(attendeeMembers_.size())));
    memberChips_->setVisible(membersExpanded_);
    tagsHeading_->setText(l.meetingNoteTags());
    tagsHint_->setText(l.meetingNoteTagsHint());
    consentBox_->setText(l.meetingNoteConsent());
    consentBox_->setAccessibleName(l.meetingNoteConsent());
    // Chips are found among each container's children, so the lists can be rebuilt without keeping
    // pointers to single buttons. They are locked from Starting on, because the selection has been
    // handed to the session by then.
    for (auto [flow, set] : {std::pair{groupChips_, &attendeeGroups_}, std::pair{memberChips_, &attendeeMembers_},
                             std::pair{tagChips_, &tagGroups_}}) {
        for (QObject* child : flow->children()) {
            if (auto* chip = qobject_cast<QPushButton*>(child)) {
                chip->setChecked(set->contains(chip->property("chipId").toLongLong()));
                chip->setEnabled(phase_ == Phase::Idle);
            }
        }
    }

    consentMissingLabel_->setText(l.meetingNoteConsentMissing());
    consentMissingLabel_->setVisible(picking && consentMissing_);
    startButton_->setText(l.meetingNoteStart());
    startButton_->setAccessibleName(l.meetingNoteStart());
    startButton_->setVisible(picking);
    // The service takes no second recording of the member while one runs on another device: the button is off and
    // says why. One in another window of this app is asked again at each press, since it may have ended by then.
    startButton_->setEnabled(phase_ == Phase::Idle && !loading_ && !recordingElsewhere_);
    startButton_->setAccessibleDescription(recordingElsewhere_ ? l.meetingNoteElsewhere() : QString());
    noPermissionLabel_->setText(l.meetingNoteNoMicrophone());
    noPermissionLabel_->setVisible(picking && noPermission_);
    startFailedLabel_->setText(writeFailureText(l, startFailure_, l.meetingNoteStartFailed()));
    startFailedLabel_->setVisible(picking && startFailed_);
    elsewhereLabel_->setText(recordingOtherWindow_ ? l.meetingNoteOtherWindow() : l.meetingNoteElsewhere());
    elsewhereLabel_->setVisible(picking && (recordingElsewhere_ || recordingOtherWindow_));

    // Null until a recording is started or followed, and again after a failed start, hence the
    // null checks in the conditions below.
    const MeetingNoteSession* s = session_.get();
    // Capture can end on its own (the backlog was full at a stream's end) and then waits for the member to end
    // the recording: say so and stop the clock rather than claim it still records.
    const bool paused = recording && s && !s->isRecording() && !s->isStopping() && !s->isFinished();
    // The moment is taken once, when a refresh first notices the pause; zero means not paused. For
    // a recording started at 1000000 ms and noticed paused at 1065000, later refreshes keep
    // showing 01:05 however late they come.
    if (paused && pausedAtMs_ == 0) {
        pausedAtMs_ = deps_.clock->nowMs();
        clockTimer_->stop();
    }
    recordingLabel_->setText(paused ? l.meetingNoteRecordingPaused() : l.meetingNoteRecording());
    recordingLabel_->setVisible(recording);
    const qint64 clockAt = paused ? pausedAtMs_ : deps_.clock->nowMs();
    elapsedLabel_->setText(startedAtMs_ > 0 ? meetingElapsedText(clockAt - startedAtMs_) : QStringLiteral("00:00"));
    elapsedLabel_->setVisible(recording);
    // Audio the disk refused is safe only while the app runs: said at once, and why, in place of "will upload".
    const MeetingNoteKeep keep = s && !s->isFinished() ? s->keepFailure() : MeetingNoteKeep::Kept;
    notKeptLabel_->setText(keep == MeetingNoteKeep::NoSpace    ? l.meetingNoteNotKeptNoSpace()
                           : keep == MeetingNoteKeep::NoAccess ? l.meetingNoteNotKeptNoAccess()
                                                               : l.meetingNoteNotKept());
    notKeptLabel_->setVisible((recording || phase_ == Phase::Processing) && keep != MeetingNoteKeep::Kept);
    queuedLabel_->setText(l.meetingNoteQueued());
    queuedLabel_->setVisible(recording && s && s->queuedCount() > 0 && keep == MeetingNoteKeep::Kept);
    droppedLabel_->setText(l.meetingNoteDropped());
    droppedLabel_->setVisible(recording && droppedAudio_);
    silentLabel_->setText(l.meetingNoteSilent());
    silentLabel_->setVisible(recording && !paused && s && s->silent());
    streamErrorLabel_->setText(l.meetingNoteStreamError());
    streamErrorLabel_->setVisible(recording && s && s->streamError());
    endButton_->setText(l.meetingNoteEnd());
    endButton_->setAccessibleName(l.meetingNoteEnd());
    endButton_->setVisible(recording);

    // Until the last chunk is sent the note is not being made yet: say what is happening instead.
    qsizetype unsent = unsentKeptBytes_;
    // `unsentKeptBytes_` counts audio of an earlier recording being finished, unsentBytes() that
    // of the session now draining. The session's figure is used only between its stop and its
    // finishing step; after that the text turns to the making of the note.
    if (phase_ == Phase::Processing && s && s->isStopping() && !s->isFinishing() && !s->isFinished())
        unsent = std::max<qsizetype>(unsent, s->unsentBytes());
    // The byte count is turned into playing time, so audio worth 90 seconds reads as 01:30 left to
    // upload.
    processingLabel_->setText(unsent > 0 ? l.meetingNoteUploading(meetingElapsedText(unsent * 1000 / kBytesPerSecond))
                                         : meetingProcessingText(l, progress_));
    processingLabel_->setVisible(phase_ == Phase::Processing);
    slowLabel_->setText(l.meetingNoteSlow());
    slowLabel_->setVisible(phase_ == Phase::Processing && slowProcessing_);
    // Once the note is ready there is nothing to start again: say only what the stop means for the note.
    queueFullLabel_->setText(phase_ == Phase::Done ? l.meetingNoteQueueFullReady()
                             : paused              ? l.meetingNotePausedQueueFull()
                                                   : l.meetingNoteQueueFull());
    queueFullLabel_->setVisible(s && s->queueFull());
    rejectedLabel_->setText(l.meetingNoteRejected());
    // Once the note made from what arrived is ready, "did not accept ... start again" would contradict it.
    rejectedLabel_->setVisible(s && s->uploadRejected() && phase_ != Phase::Done);
    readyLabel_->setText(l.meetingNoteReady());
    readyLabel_->setVisible(phase_ == Phase::Done);
    failureLabel_->setText(meetingFailureText(l, failedStatus_, failedReason_));
    // Audio kept for a later attempt has its own text, so the general failure is not shown beside
    // it.
    failureLabel_->setVisible(phase_ == Phase::Failed && !unsentKept_);
    finishFailedLabel_->setText(writeFailureText(l, finishFailure_, l.meetingNoteFinishFailed()));
    // Kept and lost audio each have a label that says more, so the failed finish is named only
    // when neither applies.
    finishFailedLabel_->setVisible(finishFailed_ && !unsentKept_ && !unsentLost_);
    unsentLabel_->setText(unsentKept_ ? l.meetingNoteUnsentKept() : l.meetingNoteUnsentLost());
    // Audio kept for later is always named; audio lost unsent gives way to the audio-missing text,
    // so the two notices of loss do not stand together.
    unsentLabel_->setVisible(unsentKept_ || (unsentLost_ && !audioMissing_));
    audioMissingLabel_->setText(l.meetingNoteAudioMissing());
    audioMissingLabel_->setVisible(audioMissing_);
}

// Phase and display change together here. Code that sets `phase_` directly, as attach() does,
// relies on a refresh() that follows.
void MeetingNoteRecordScreen::setPhase(Phase phase) {
    phase_ = phase;
    refresh();
}

// Loads groups and members one after the other. A failure of either is logged and leaves that list
// empty, so a member without access to the lists can still record.
QCoro::Task<void> MeetingNoteRecordScreen::loadPickLists() {
    auto alive = guard_.token();
    const std::optional<UserInfoDto> user = deps_.currentUser ? deps_.currentUser() : std::nullopt;
    const std::optional<std::int64_t> ownGroup = user ? user->roleId : std::nullopt;
    QList<PermissionGroupDto> groups;
    QList<UserListItemDto> members;
    bool refused = false;
    if (deps_.permissionGroups) {
        try {
            auto task = deps_.permissionGroups();
            groups = co_await std::move(task);
        } catch (const kit::http::HttpError& error) {
            // Only a 403 counts as refused and brings up the hint about where groups are managed;
            // any other failure just leaves the list empty.
            refused = error.statusCode() == 403;
            qWarning().noquote() << "[meeting_note] permission groups failure:" << error.what();
        } catch (const std::exception& error) {
            qWarning().noquote() << "[meeting_note] permission groups failure:" << error.what();
        }
    }
    if (!alive)
        co_return;
    if (deps_.members) {
        try {
            auto task = deps_.members();
            members = co_await std::move(task);
        } catch (const std::exception& error) {
            qWarning().noquote() << "[meeting_note] members failure:" << error.what();
        }
    }
    if (!alive)
        co_return;
    // Fields are written only after both requests have returned, so lists, selections and chips
    // change in one go with no await between them.
    groups_ = groups;
    groupsRefused_ = refused;
    members_.clear();
    for (const UserListItemDto& m : members) {
        if (!m.isDeleted)
            members_.append(m);
    }
    // The starting choice is the member's own group and all members not marked deleted. The own
    // group is selected even when the group list could not be loaded and no chip shows it.
    attendeeGroups_.clear();
    if (ownGroup)
        attendeeGroups_.append(*ownGroup);
    attendeeMembers_.clear();
    for (const UserListItemDto& m : members_)
        attendeeMembers_.append(m.id);
    // Cleared after failures as well, since Start stays disabled while it is set.
    loading_ = false;
    rebuildChips();
    refresh();
}

void MeetingNoteRecordScreen::otherWindowRecords() {
    recordingOtherWindow_ = true;
    refresh();
    // That copy may end at any moment, killed or crashed: the screen follows the lock rather than waiting to be
    // opened again.
    if (lockWatch_->isActive())
        return;
    // Each tick asks the lock again and does nothing while it is still held elsewhere. Once it is
    // free the watch ends itself, and the notice goes away.
    lockWatch_->startRepeating(kLockWatchMs, [this] {
        if (deps_.recordings->recorderLock().busyElsewhere())
            return;
        lockWatch_->stop();
        recordingOtherWindow_ = false;
        refresh();
        // What it left open is this computer's now.
        if (phase_ == Phase::Idle)
            kit::startDetached("meeting_note", checkUnfinished());
    });
}

// Finds a recording of this member that was started here and never finished, then asks what to do
// with it. The lock is asked before the list request, after it and after the dialog, because
// another window can begin recording during either wait.
QCoro::Task<void> MeetingNoteRecordScreen::checkUnfinished() {
    auto alive = guard_.token();
    // Taken before the first await, so that a change of sign-in during the request or the dialog
    // is noticed afterwards.
    const kit::LifeToken signIn = deps_.recordings->signInToken();
    const std::optional<UserInfoDto> user = deps_.currentUser ? deps_.currentUser() : std::nullopt;
    if (!user || !deps_.api)
        co_return;
    // Another copy of the app records into the same folder: that recording lives and is that window's to end, and
    // whatever the list shows as this computer's may be it.
    if (deps_.recordings->recorderLock().busyElsewhere()) {
        otherWindowRecords();
        co_return;
    }
    QList<MeetingNoteListItem> notes;
    try {
        auto task = deps_.api->list();
        notes = co_await std::move(task);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[meeting_note] list failure:" << error.what();
        co_return;
    }
    // The member may have pressed Start while the list was loading; the question would then
    // interrupt a new recording.
    if (!alive || phase_ != Phase::Idle)
        co_return;
    // Only a recording this computer started is ours to finish or discard: one the member is making on another
    // device goes on there, and is only named here.
    const MeetingNoteMarks& kept = deps_.recordings->marks();
    std::optional<MeetingNoteListItem> unfinished;
    bool elsewhere = false;
    // A note started here ends the search and outweighs any seen before it. With note 7 running on
    // another device and note 9 started here, `elsewhere` is set at 7, but 9 is found next and the
    // question is asked about 9.
    for (const MeetingNoteListItem& note : notes) {
        if (note.status != QStringLiteral("recording") || note.createdByUserId != user->id)
            continue;
        if (kept.startedHere(note.id, user->id)) {
            unfinished = note;
            break;
        }
        elsewhere = true;
    }
    // It may have started meanwhile.
    if (unfinished && deps_.recordings->recorderLock().busyElsewhere()) {
        otherWindowRecords();
        co_return;
    }
    if (!unfinished) {
        if (elsewhere) {
            recordingElsewhere_ = true;
            refresh();
        }
        co_return;
    }
    const AppLocalizations& l = currentLocalizations();
    kit::ui::ConfirmDialogOptions options;
    options.title = l.meetingNoteUnfinishedTitle();
    options.message = l.meetingNoteUnfinishedBody();
    options.confirmLabel = l.meetingNoteFinishReceived();
    options.cancelLabel = l.meetingNoteDiscard();
    // Both answers act on the note, and the cancel answer discards it, so the dialog must not be
    // closed without a choice.
    options.dismissible = false;
    auto dialog = kit::ui::showConfirmDialog(this, options);
    const bool finish = co_await std::move(dialog);
    if (!alive)
        co_return;
    const std::int64_t id = unfinished->id;
    const std::int64_t owner = user->id;
    // The answer is this member's; a sign-in that changed meanwhile gets nothing done for it.
    if (!isSignedInAs(deps_.currentUser, owner, signIn))
        co_return;
    // Another copy took the folder while the question was open: what it holds is not this copy's to end.
    if (deps_.recordings->recorderLock().busyElsewhere()) {
        otherWindowRecords();
        co_return;
    }
    if (finish) {
        auto task = finishUnfinished(id, owner);
        co_await std::move(task);
        co_return;
    }
    // The copied pointer lets the delete request run to its end even if the screen closes while it
    // is under way.
    std::shared_ptr<MeetingNoteApi> api = deps_.api;
    // Discarding clears all three local traces: the audio in the folder, the mark that the note
    // began here, and the audio held in memory. No await lies between them.
    deps_.recordings->spool().clear(id);
    deps_.recordings->marks().forget(id, owner);
    deps_.recordings->held().forgetNote(id);
    try {
        auto task = api->deleteNote(id);
        co_await std::move(task);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[meeting_note] delete failure:" << error.what();
    }
}

QCoro::Task<void> MeetingNoteRecordScreen::finishUnfinished(std::int64_t noteId, std::int64_t owner) {
    auto alive = guard_.token();
    // The member's choice is carried out even when the screen closes meanwhile, for that member only: a sign-out
    // or another member's sign-in ends it, and what is not sent yet stays on disk for the owner's next attempt.
    std::shared_ptr<MeetingNoteApi> api = deps_.api;
    // These belong to the app-wide recordings, not to the screen. They are taken before the first
    // await so that the work can go on without touching `this` once the screen is gone.
    MeetingNoteSpool& spool = deps_.recordings->spool();
    MeetingNoteMarks& marks = deps_.recordings->marks();
    MeetingNoteHeldAudio& held = deps_.recordings->held();
    const kit::LifeToken signIn = deps_.recordings->signInToken();
    const std::function<std::optional<UserInfoDto>()> currentUser = deps_.currentUser;
    // Holds copies and no pointer to the screen, so it can still be asked after the screen has
    // closed.
    const auto ownersTurn = [signIn, currentUser, owner] { return isSignedInAs(currentUser, owner, signIn); };
    // Ends the attempt without deleting anything: audio not yet received stays in the folder or in
    // memory, and the screen, if still open, says it was kept.
    const auto keptForLater = [alive, this] {
        if (!alive)
            return;
        unsentKeptBytes_ = 0;
        unsentKept_ = true;
        setPhase(Phase::Failed);
    };
    // What the folder keeps and what is held in memory for the member, in recording order.
    std::vector<MeetingNoteChunk> kept = spool.load(noteId);
    const std::vector<MeetingNoteChunk> inMemory = held.chunksOf(noteId, owner);
    // Example: the folder took 3000 bytes of segment 1, seq 4 before it filled, and memory holds
    // the full 8000. The short part is dropped and the full chunk added; sending both would send
    // the same piece twice.
    for (const MeetingNoteChunk& whole : inMemory) {
        // The whole chunk stands for the part of it the folder took while it filled.
        std::erase_if(kept, [&whole](const MeetingNoteChunk& part) {
            return part.segment == whole.segment && part.seq == whole.seq;
        });
        kept.push_back(whole);
    }
    // Chunks from memory were appended at the end, so the order has to be restored before
    // uploading.
    std::sort(kept.begin(), kept.end(), recordedBefore);
    unsentKeptBytes_ = 0;
    for (const MeetingNoteChunk& chunk : kept)
        unsentKeptBytes_ += chunk.bytes.size();
    setPhase(Phase::Processing);
    // Audio kept on this computer goes up first, in order, so the note is made from all of it.
    for (const MeetingNoteChunk& chunk : kept) {
        // Asked before each chunk, since the sign-in can change during any upload, and the next
        // chunk would then go up under someone else's.
        if (!ownersTurn()) {
            keptForLater();
            co_return;
        }
        if (alive && unsentKeptBytes_ > 0)
            refresh();
        try {
            auto task = api->uploadChunk(chunk.bytes, noteId, chunk.segment, chunk.seq);
            const MeetingNoteChunkAnswer answer = co_await std::move(task);
            if (answer.stopped)
                break; // the service takes no more audio: the note is made from what it has
            if (!answer.received) {
                // Not kept by the service: it stays here for the next attempt.
                qWarning().noquote() << "[meeting_note] upload failure: not received" << chunk.segment << chunk.seq;
                keptForLater();
                co_return;
            }
            if (alive)
                unsentKeptBytes_ -= chunk.bytes.size();
            // A chunk leaves the folder and memory only after the service has reported it
            // received, one at a time, so an interruption at any point leaves the rest for the
            // next attempt.
            spool.remove(noteId, chunk);
            held.forget(noteId, chunk);
        } catch (const std::exception& error) {
            // An error that is not an HTTP one gives null here: no answer was received, so it is
            // no refusal, and the audio is kept.
            const auto* http = dynamic_cast<const kit::http::HttpError*>(&error);
            qWarning().noquote() << "[meeting_note] upload failure:"
                                 << (http ? uploadFailureKind(*http) : QStringLiteral("unknown"));
            // Only an answer given to the owner's own sign-in can refuse the owner's audio.
            if (!ownersTurn() || !http || !isAudioRefusal(*http)) {
                keptForLater();
                co_return;
            }
            // A refusal ends the uploads but not the work: the code goes on to finish the note
            // from what the service already holds.
            break;
        }
    }
    if (alive) {
        unsentKeptBytes_ = 0;
        refresh();
    }
    // The sign-in may have changed during the last upload, and finishing is just as much the
    // owner's alone.
    if (!ownersTurn()) {
        keptForLater();
        co_return;
    }
    // Audio held in memory that went up is not missing from the note; what is still held when the note is made is.
    if (!inMemory.empty() && held.chunksOf(noteId, owner).empty())
        marks.unmarkLost(noteId, owner);
    // Read before the finish forgets it: the note is made without the audio this computer could not keep.
    const bool lostHere = marks.lost(noteId, owner);
    try {
        auto task = api->finish(noteId);
        co_await std::move(task);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[meeting_note] finish failure:" << error.what();
        // Nothing local has been cleared yet, so after a failed finish the marks and any remaining
        // audio are still there for another attempt.
        if (alive)
            setPhase(Phase::Failed);
        co_return;
    }
    // The note is made from what the service received: what is still kept here (refused or never taken) has no
    // further use.
    spool.clear(noteId);
    marks.forget(noteId, owner);
    held.forgetNote(noteId);
    if (!alive)
        co_return;
    unsentKept_ = false;
    audioMissing_ = lostHere;
    startPolling(noteId);
}

QCoro::Task<void> MeetingNoteRecordScreen::startRecording() {
    // Start can be pressed again before the first call returns; the phase is Starting by then, and
    // the second call ends here.
    if (phase_ != Phase::Idle)
        co_return;
    if (!consent_) {
        consentMissing_ = true;
        refresh();
        co_return;
    }
    auto alive = guard_.token();
    // Results of an earlier attempt are wiped before the phase changes, so the refresh in
    // setPhase() does not show an old failure beside a new start.
    consentMissing_ = noPermission_ = startFailed_ = finishFailed_ = slowProcessing_ = false;
    droppedAudio_ = unsentKept_ = unsentLost_ = audioMissing_ = false;
    startFailure_ = finishFailure_ = nullptr;
    pausedAtMs_ = 0;
    failedStatus_.clear();
    failedReason_.reset();
    // This has to be empty for a new recording: poll() measures its time limit from it, and
    // onSessionChange() takes a set value as a sign that the finish was already dealt with.
    firstPollMs_.reset();
    progress_.reset();
    setPhase(Phase::Starting);

    MeetingNoteSession::Deps sessionDeps;
    sessionDeps.api = deps_.api;
    sessionDeps.recorder = deps_.recorder;
    sessionDeps.clock = deps_.clock;
    deps_.recordings->placeIn(sessionDeps);
    sessionDeps.signedIn = deps_.signedIn;
    if (const std::optional<UserInfoDto> user = deps_.currentUser ? deps_.currentUser() : std::nullopt)
        sessionDeps.memberId = user->id;
    // The session may outlive the screen (the recordings own it).
    auto session = MeetingNoteSession::create(sessionDeps, [alive, this] {
        if (alive)
            onSessionChange();
    });
    // Set before start(), because onSessionChange() ignores notices while there is no session;
    // drops counted during the start would go unseen.
    session_ = session;
    // The screen may be gone when the start returns; the recording is then the owner's alone.
    MeetingNoteRecordings* recordings = deps_.recordings;
    // Copied, like the recordings pointer, so the lines after the await can run without reading a
    // field of a screen that may be gone.
    kit::Clock* clock = deps_.clock;
    try {
        // A missing recorder takes the same path as an input that cannot be used, so both end in
        // one message.
        if (!deps_.recorder)
            throw MeetingNoteNoPermission();
        auto task = session->start(attendeeGroups_, attendeeMembers_, tagGroups_);
        co_await std::move(task);
    } catch (const MeetingNoteNoPermission&) {
        // The session has not been adopted yet, so it is disposed of here even when the screen has
        // closed; the fields are reset only when it has not. The other two handlers do the same.
        session->dispose();
        if (alive) {
            session_.reset();
            noPermission_ = true;
            setPhase(Phase::Idle);
        }
        co_return;
    } catch (const MeetingNoteRecorderBusy&) {
        session->dispose();
        if (alive) {
            session_.reset();
            setPhase(Phase::Idle);
            otherWindowRecords();
        }
        co_return;
    } catch (const std::exception& error) {
        qWarning().noquote() << "[meeting_note] start failure:" << error.what();
        // The exception is kept as a pointer because its text is built later, in refresh(), in
        // whatever language is current then.
        const std::exception_ptr failure = std::current_exception();
        session->dispose();
        if (alive) {
            session_.reset();
            startFailed_ = true;
            startFailure_ = failure;
            setPhase(Phase::Idle);
        }
        co_return;
    }
    // One reading of the clock goes to both the owner and the screen, so a screen opened later
    // shows the same elapsed time.
    const qint64 startedAt = clock->nowMs();
    // Adopted before the check for the screen: if it closed during the start, the recording still
    // has an owner that can stop it.
    recordings->adopt(session, startedAt);
    if (!alive)
        co_return;
    startedAtMs_ = startedAt;
    recordingElsewhere_ = recordingOtherWindow_ = false;
    lockWatch_->stop();
    clockTimer_->startRepeating(1000, [this] { refresh(); });
    setPhase(Phase::Recording);
    // A finish reported while the phase was still Starting is passed over by onSessionChange(), so
    // it is looked for once more now that the phase is Recording.
    if (session->isFinished())
        onSessionChange();
}

// Takes up a session begun by an earlier screen. The phase follows from the session's state: still
// capturing or paused shows Recording, stopping or finished shows Processing. `phase_` is set
// directly because the constructor refreshes at its end.
void MeetingNoteRecordScreen::attach(std::shared_ptr<MeetingNoteSession> session) {
    session_ = std::move(session);
    session_->setOnChange([alive = guard_.token(), this] {
        if (alive)
            onSessionChange();
    });
    startedAtMs_ = deps_.recordings->startedAtMs();
    if (!session_->isStopping() && !session_->isFinished()) {
        clockTimer_->startRepeating(1000, [this] { refresh(); });
        phase_ = Phase::Recording;
    } else {
        phase_ = Phase::Processing;
        // No further notice need come from a session that is already finished, so its outcome is
        // read at once.
        if (session_->isFinished())
            onSessionFinished(false);
    }
}

void MeetingNoteRecordScreen::onSessionChange() {
    if (!session_)
        return;
    // Remembered in a field that only the next start clears, so the notice stays for the rest of
    // the recording.
    if (session_->droppedCount() > 0)
        droppedAudio_ = true;
    if (phase_ == Phase::Recording && session_->isStopping() && !session_->isFinished()) {
        // It stopped on its own (a full backlog, the service's stop, a refused chunk): it no longer records, so
        // the screen shows it draining, never still recording beside why it stopped.
        clockTimer_->stop();
        setPhase(Phase::Processing);
        return;
    }
    // Notices can still arrive after the finish. In Processing, a running status timer or a first
    // poll already made means the outcome has been handled, and it is not read twice. In the
    // remaining phases a finish changes nothing here.
    if (session_->isFinished()) {
        if (phase_ == Phase::Recording)
            onSessionFinished(true);
        else if (phase_ == Phase::Processing && !statusTimer_->isActive() && !firstPollMs_)
            onSessionFinished(false);
        return;
    }
    refresh();
}

// Copies the outcome out of the session, releases it and picks the next phase. `onItsOwn` is true
// when the finish arrives while the screen still shows Recording, so the clock has to be stopped
// here.
void MeetingNoteRecordScreen::onSessionFinished(bool onItsOwn) {
    if (onItsOwn)
        clockTimer_->stop();
    const auto id = session_->meetingNoteId();
    finishFailed_ = session_->finishFailed();
    finishFailure_ = session_->finishFailure();
    // Unsent audio counts as kept when the note has an id and the folder or memory still holds
    // some of it; otherwise it counts as lost. Without an id it is always lost, as there is no
    // note to send it to later.
    unsentKept_ = session_->audioLeftUnsent() && id && (deps_.recordings->spool().has(*id) || session_->audioHeld());
    unsentLost_ = session_->audioLeftUnsent() && !unsentKept_;
    audioMissing_ = session_->audioLost();
    // The outcome is shown here now; the owner need not hold the session any longer.
    deps_.recordings->release(session_);
    // Lost audio does not end the wait: the note is still made from what arrived, and the loss is
    // shown beside it. Kept audio does, since it is still to be sent in a later attempt.
    if (!id || finishFailed_ || unsentKept_) {
        setPhase(Phase::Failed);
        return;
    }
    setPhase(Phase::Processing);
    startPolling(*id);
}

// The direct call spares the first answer a wait of kPollMs. The timer is started before it, so
// that a poll that stops the timer has the last word.
void MeetingNoteRecordScreen::startPolling(std::int64_t noteId) {
    statusTimer_->startRepeating(kPollMs, [this, noteId] { kit::startDetached("meeting_note", poll(noteId)); });
    kit::startDetached("meeting_note", poll(noteId));
}

void MeetingNoteRecordScreen::stopPolling() { statusTimer_->stop(); }

QCoro::Task<void> MeetingNoteRecordScreen::poll(std::int64_t noteId) {
    auto alive = guard_.token();
    // The monotonic clock is used because a change of the computer's time must not shorten or
    // stretch the limit.
    const qint64 now = deps_.clock->monotonicMs();
    if (!firstPollMs_)
        firstPollMs_ = now;
    // Past the limit the screen stops asking but stays in Processing with the slow notice, since
    // the note may still be made.
    if (now - *firstPollMs_ > kPollLimitMs) {
        stopPolling();
        slowProcessing_ = true;
        refresh();
        co_return;
    }
    MeetingNoteStatus status;
    try {
        auto task = deps_.api->status(noteId);
        status = co_await std::move(task);
    } catch (const std::exception& error) {
        // One failed request changes nothing on screen; the timer is still running and asks again.
        qWarning().noquote() << "[meeting_note] status failure:" << error.what();
        co_return;
    }
    if (!alive)
        co_return;
    progress_ = status.sttProgress;
    if (status.status == QStringLiteral("done")) {
        stopPolling();
        setPhase(Phase::Done);
    } else if (status.status == QStringLiteral("failed") || status.status == QStringLiteral("limit_exceeded") ||
               status.status == QStringLiteral("storage_exceeded")) {
        stopPolling();
        failedStatus_ = status.status;
        failedReason_ = status.statusReason;
        setPhase(Phase::Failed);
    } else {
        // Any status not named above counts as still in work, so polling goes on until the limit.
        refresh();
    }
}

// Only a running recording needs the question. In other phases leaving ends nothing: the owner
// keeps a draining session, and a start under way is adopted when it returns.
void MeetingNoteRecordScreen::requestLeave() {
    if (phase_ == Phase::Recording) {
        kit::startDetached("meeting_note", confirmLeave());
        return;
    }
    if (deps_.leave)
        deps_.leave();
}

QCoro::Task<void> MeetingNoteRecordScreen::confirmLeave() {
    auto alive = guard_.token();
    const AppLocalizations& l = currentLocalizations();
    kit::ui::ConfirmDialogOptions options;
    options.title = l.meetingNoteLeaveTitle();
    // Leaving ends the recording: audio held only in memory has the drain's time to go up, and no more.
    options.message =
        session_ && session_->holdsUnkeptAudio() ? l.meetingNoteUnkeptEndBody() : l.meetingNoteLeaveBody();
    options.confirmLabel = l.meetingNoteLeaveConfirm();
    options.cancelLabel = l.meetingNoteKeepRecording();
    auto dialog = askKeepingFirst(this, options, session_ && session_->holdsUnkeptAudio());
    const bool leave = co_await std::move(dialog);
    // The session may have stopped by itself while the dialog was open; the phase is then no
    // longer Recording, and the answer has nothing left to end.
    if (!alive || !leave || phase_ != Phase::Recording)
        co_return;
    clockTimer_->stop();
    // The phase moves on before the stop, so notices the stop sends find the screen in Processing
    // already.
    setPhase(Phase::Processing);
    deps_.recordings->stop();
    if (deps_.leave)
        deps_.leave();
}

QCoro::Task<void> MeetingNoteRecordScreen::endRecording() {
    if (!session_ || phase_ != Phase::Recording)
        co_return;
    auto alive = guard_.token();
    // Ending asks only when audio exists in memory alone; otherwise the press is carried out at
    // once.
    if (session_->holdsUnkeptAudio()) {
        const AppLocalizations& l = currentLocalizations();
        kit::ui::ConfirmDialogOptions options;
        options.title = l.meetingNoteUnkeptTitle();
        options.message = l.meetingNoteUnkeptEndBody();
        options.confirmLabel = l.meetingNoteEnd();
        options.cancelLabel = l.meetingNoteKeepRecording();
        auto dialog = askKeepingFirst(this, options, true);
        const bool end = co_await std::move(dialog);
        // Everything checked on entry is checked again, because screen, session and phase can all
        // have changed while the question was open.
        if (!alive || !end || !session_ || phase_ != Phase::Recording)
            co_return;
    }
    clockTimer_->stop();
    setPhase(Phase::Processing);
    // The owner runs the stop, so leaving the screen now loses nothing.
    kit::startDetached("meeting_note", session_->stop());
}

} // namespace vl
