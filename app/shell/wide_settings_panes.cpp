/*
 * Builds the widget for the settings categories General, Chat, Display, Notifications and About;
 * the caller gives each returned pane its parent. Desktop preferences make a round trip: a control
 * starts a detached write through WidePrefsController, and a listener on widePrefsProvider then
 * redraws the control from the stored value. Those listeners sit in a PaneState owned by the pane,
 * so they end with it. The container is captured by reference in callbacks and coroutines and has
 * to outlive both. The start-at-login switch works apart from the preferences and asks a
 * LaunchAtStartup service instead.
 */
#include "app/shell/wide_settings_panes.h"

#include "app/api/app_globals.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/meeting_note/sign_out_guard.h"
#include "app/screens/me/settings/app_settings_screen.h"
#include "app/shell/devices_pane.h"
#include "app/widgets/elided_label.h"
#include "app/state/wide_prefs_controller.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/pref_binding.h"
#include "kit/ui/settings_pane.h"
#include "kit/ui/toggle_switch.h"

#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>

namespace vl {

namespace {

using kit::ui::SettingsGroup;
using kit::ui::SettingsPane;
using kit::ui::SettingsRow;
using kit::ui::ToggleSwitch;

// What a pane keeps alive while it is shown.
class PaneState : public QObject {
public:
    using QObject::QObject;
    // The callbacks in these listeners hold raw pointers to bindings of the pane, so they must not
    // outlast it.
    std::vector<kit::Subscription> subscriptions;
    // Gives out the token that the About pane's version read tests after its wait, before it
    // touches the row.
    kit::LifeGuard guard;
};

// A name the icon font does not know leaves the row as it was, without an error.
void setIcon(SettingsRow* row, const char* name) {
    if (auto code = kit::ui::IconFont::instance().codePoint(QString::fromLatin1(name)))
        row->setLeadingIcon(*code);
}

// The name goes into the "paneName" property, not into the widget's objectName. The title starts
// empty and is filled by the binding.
SettingsPane* makePane(LocalizedText title, const char* objectName) {
    auto* pane = new SettingsPane({});
    pane->setProperty("paneName", QString::fromLatin1(objectName));
    bindText(pane, std::move(title), [pane](const QString& text) { pane->setTitle(text); });
    return pane;
}

// The section is created with a single space as its title; the label is then looked up by object
// name and bound to the real text.
SettingsGroup* addSection(SettingsPane* pane, LocalizedText title) {
    auto* group = pane->addSection(QStringLiteral(" "));
    // The section's title is the label the pane put just before the group.
    const auto labels = pane->findChildren<QLabel*>(QStringLiteral("settingsSectionTitle"));
    // last() takes the label of the section just added, so titles of earlier sections stay
    // untouched. If no label is found, the title is dropped but the group is still usable.
    if (!labels.isEmpty())
        bindText(labels.last(), std::move(title));
    return group;
}

// A row with a title, an optional subtitle and a switch at its end.
ToggleSwitch* addSwitch(SettingsGroup* group, const char* objectName, LocalizedText title,
                        LocalizedText subtitle = {}) {
    auto* row = new SettingsRow({});
    row->setObjectName(QString::fromLatin1(objectName));
    auto* toggle = new ToggleSwitch;
    // One name serves both widgets: "settingsPush" names the row, and its switch becomes
    // "settingsPushSwitch".
    toggle->setObjectName(QString::fromLatin1(objectName) + QStringLiteral("Switch"));
    row->setTrailing(toggle);
    // The title is copied here because the next binding moves it away; swapping the two lines
    // would bind the label to a moved-from function.
    bindText(row->titleLabel(), title);
    bindText(toggle, std::move(title), [toggle](const QString& text) { toggle->setAccessibleName(text); });
    // An omitted subtitle arrives as an empty function and must not be bound.
    if (subtitle)
        bindText(row, std::move(subtitle), [row](const QString& text) { row->setSubtitle(text); });
    group->addRow(row);
    return toggle;
}

// The setter comes in as a member pointer, so one coroutine serves each boolean preference. A
// failure is logged and goes no further, because the caller runs this detached and has nobody to
// hand an exception to.
QCoro::Task<void> writeWidePref(kit::ProviderContainer& container, QCoro::Task<void> (WidePrefsController::*set)(bool),
                                bool value) {
    try {
        auto task = (container.notifier(widePrefsProvider).*set)(value);
        co_await std::move(task);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[settings] writing a desktop preference failed:" << error.what();
    }
}

// Passing nullopt clears the stored folder, after which the Chat pane shows its default text. The
// folder is taken by value so that it lives in the coroutine while the write runs.
QCoro::Task<void> writeDownloadDir(kit::ProviderContainer& container, std::optional<QString> dir) {
    try {
        auto task = container.notifier(widePrefsProvider).setDownloadDir(std::move(dir));
        co_await std::move(task);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[settings] writing the download folder failed:" << error.what();
    }
}

// A switch showing one field of the desktop preferences and changing it through the controller. It
// follows every change of the preferences; after a flip it re-reads, so a failed write (which publishes
// nothing) shows the stored value again.
void bindWidePref(kit::ProviderContainer& container, PaneState* state, ToggleSwitch* toggle, bool WidePrefs::*field,
                  QCoro::Task<void> (WidePrefsController::*setter)(bool)) {
    // Both callbacks go to the container at the moment they run, so the switch keeps no copy of
    // the preference that could grow stale.
    kit::ui::Binding* binding = kit::ui::bindSwitch(
        toggle, [&container, field] { return widePrefsOrDefaults(container.read(widePrefsProvider)).*field; },
        [&container, setter](bool on) { kit::startDetached("settings", writeWidePref(container, setter, on)); });
    state->subscriptions.push_back(
        container.listen(widePrefsProvider, [binding](const auto*, const auto&) { binding->refresh(); }));
    // The queued call lets the handlers of this flip finish before the stored value is read back.
    // With the binding as receiver, a refresh still waiting is dropped if the pane is deleted
    // first. A value published later arrives through the listener above.
    QObject::connect(toggle, &QAbstractButton::toggled, binding, [binding] {
        QMetaObject::invokeMethod(binding, &kit::ui::Binding::refresh, Qt::QueuedConnection);
    });
}

// The context is a QPointer because the pane can be deleted before this starts. The callback is
// held by value so that it survives the wait for the answer; it has to be set, as it is called
// without a test.
QCoro::Task<void> confirmSignOut(QPointer<QWidget> context, std::function<QCoro::Task<void>()> signOut) {
    if (!context)
        co_return;
    // These texts are read once, when the question is put, and are not bound like the pane's own
    // labels.
    const auto& l = currentLocalizations();
    SignOutQuestion question;
    question.options.message = l.settingsLogOutQuestion();
    question.options.confirmLabel = l.settingsLogOut();
    question.options.cancelLabel = l.settingsCancel();
    auto dialog = askBeforeSignOut(context, std::move(question));
    // Only the confirm action signs out; Cancel, Esc and the backdrop keep the member signed in.
    const bool yes = co_await std::move(dialog);
    // From here on the context is not used, so a confirmed sign-out goes ahead even if the pane
    // has gone meanwhile.
    if (!yes)
        co_return;
    auto ending = signOut();
    co_await std::move(ending);
}

QPushButton* textButton(const char* objectName, LocalizedText text) {
    auto* button = new QPushButton;
    button->setObjectName(QString::fromLatin1(objectName));
    button->setProperty("variant", "text");
    bindText(button, std::move(text));
    return button;
}

} // namespace

// The toggle is the parent, so this object is deleted with it and the creator need not keep the
// pointer.
LaunchAtStartupSwitch::LaunchAtStartupSwitch(kit::ui::ToggleSwitch* toggle, std::shared_ptr<LaunchAtStartup> service)
    : QObject(toggle), toggle_(toggle), service_(std::move(service)) {
    // Draws the unanswered state first: supported_ is still empty, so the switch is off and
    // disabled until load() ends.
    redraw();
    // clicked comes only from the user's action, while toggled would also answer to setChecked().
    connect(toggle_, &QAbstractButton::clicked, this, [this](bool on) { kit::startDetached("settings", change(on)); });
    kit::startDetached("settings", load());
}

LaunchAtStartupSwitch::~LaunchAtStartupSwitch() = default;

// The object can be deleted during either wait. The service is therefore held in a local, and
// members are written only after the token has been tested.
QCoro::Task<void> LaunchAtStartupSwitch::load() {
    const kit::LifeToken alive = guard_.token();
    auto service = service_;
    auto asked = service->isSupported();
    const bool supported = co_await std::move(asked);
    bool enabled = false;
    // An unsupported system is not asked for its state; the switch then stays off and disabled.
    if (supported) {
        auto read = service->isEnabled();
        enabled = co_await std::move(read);
    }
    if (!alive)
        co_return;
    supported_ = supported;
    enabled_ = enabled;
    redraw();
}

QCoro::Task<void> LaunchAtStartupSwitch::change(bool on) {
    const kit::LifeToken alive = guard_.token();
    auto service = service_;
    // Set before the wait so that the switch is disabled and a second click cannot start an
    // overlapping change.
    busy_ = true;
    // enabled_ still holds the old state, so the switch goes back to it while the change runs.
    // Clicking an off switch shows it off and disabled; if the service then reports true, it turns
    // on.
    redraw();
    // A system tool that cannot be started leaves the switch busy and disabled while it is shown.
    auto set = service->setEnabled(on);
    const bool now = co_await std::move(set);
    if (!alive)
        co_return;
    // Takes the reported state, not the requested one: a request for on that is answered with
    // false leaves the switch off.
    enabled_ = now;
    busy_ = false;
    redraw();
}

void LaunchAtStartupSwitch::redraw() {
    // Keeps setChecked() from emitting toggled, since this only mirrors known state.
    const QSignalBlocker quiet(toggle_);
    toggle_->setChecked(enabled_);
    // An empty supported_ counts as unsupported, so the switch can be used only after a positive
    // answer and with no change running.
    toggle_->setEnabled(supported_.value_or(false) && !busy_);
}

QWidget* buildGeneralPane(kit::ProviderContainer& container, const WideSettingsActions& actions) {
    auto* pane = makePane([](const AppLocalizations& l) { return l.settingsGeneral(); }, "general");
    auto* state = new PaneState(pane);
    auto* group = pane->addSection();
    auto* launch =
        addSwitch(group, "settingsOpenAtLogin", [](const AppLocalizations& l) { return l.settingsOpenAtLogin(); });
    new LaunchAtStartupSwitch(launch, launchAtStartup());
    auto* autoLogin = addSwitch(
        group, "settingsAutoLogin", [](const AppLocalizations& l) { return l.settingsAutoLogin(); },
        [](const AppLocalizations& l) { return l.settingsAutoLoginSubtitle(); });
    bindWidePref(container, state, autoLogin, &WidePrefs::autoLogin, &WidePrefsController::setAutoLogin);

    auto* signIn = addSection(pane, [](const AppLocalizations& l) { return l.settingsSignInSection(); });
    auto* row = new SettingsRow({});
    row->setObjectName(QStringLiteral("settingsLogOutRow"));
    bindText(row->titleLabel(), [](const AppLocalizations& l) { return l.settingsLogOut(); });
    auto* logOut = kit::ui::makeCompactButton({});
    logOut->setObjectName(QStringLiteral("settingsLogOut"));
    bindText(logOut, [](const AppLocalizations& l) { return l.settingsLogOut(); });
    row->setTrailing(logOut);
    signIn->addRow(row);
    // The callback is copied into the handler, so the actions object need not outlive this call.
    QObject::connect(logOut, &QPushButton::clicked, pane, [pane, signOut = actions.signOut] {
        kit::startDetached("settings", confirmSignOut(QPointer<QWidget>(pane), signOut));
    });
    return pane;
}

QWidget* buildChatPane(kit::ProviderContainer& container, const WideSettingsActions& actions) {
    auto* pane = makePane([](const AppLocalizations& l) { return l.settingsChat(); }, "chat");
    auto* state = new PaneState(pane);
    auto* group = pane->addSection();
    auto* preview = addSwitch(
        group, "settingsLinkPreview", [](const AppLocalizations& l) { return l.settingsLinkPreview(); },
        [](const AppLocalizations& l) { return l.settingsLinkPreviewSubtitle(); });
    bindWidePref(container, state, preview, &WidePrefs::linkPreview, &WidePrefsController::setLinkPreview);

    auto* folderGroup = addSection(pane, [](const AppLocalizations& l) { return l.settingsDownloadFolder(); });
    auto* row = new SettingsRow({});
    row->setObjectName(QStringLiteral("settingsDownloadRow"));
    setIcon(row, "folder");
    // The path in the title's place, at most two lines of it.
    auto* path = new ElidedLinesLabel(2, row);
    path->setObjectName(QStringLiteral("settingsDownloadPath"));
    // replaceWidget() hands the old layout item to the caller, so it is deleted here. That frees
    // the item only: the title label remains a child of the row and has to be hidden separately.
    delete row->layout()->replaceWidget(row->titleLabel(), path);
    row->titleLabel()->hide();
    auto* reset =
        textButton("settingsDownloadReset", [](const AppLocalizations& l) { return l.settingsDownloadReset(); });
    auto* change = kit::ui::makeCompactButton({});
    change->setObjectName(QStringLiteral("settingsDownloadChange"));
    bindText(change, [](const AppLocalizations& l) { return l.settingsDownloadChange(); });
    row->addTrailing(reset);
    row->addTrailing(change);
    folderGroup->addRow(row);

    // Path and reset button are set together from one reading. With no folder stored, the default
    // text shows and the button is hidden; with one stored, its path and the button show.
    auto* shown = bindTexts(row, [&container, path, reset](const AppLocalizations& l) {
        const auto dir = widePrefsOrDefaults(container.read(widePrefsProvider)).downloadDir;
        path->setFullText(dir ? *dir : l.settingsDownloadDefault());
        reset->setVisible(dir.has_value());
    });
    // Without this the row would keep the old path after a write, as neither button handler below
    // redraws it.
    state->subscriptions.push_back(
        container.listen(widePrefsProvider, [shown](const auto*, const auto&) { shown->refresh(); }));

    QObject::connect(reset, &QPushButton::clicked, pane,
                     [&container] { kit::startDetached("settings", writeDownloadDir(container, std::nullopt)); });
    QObject::connect(change, &QPushButton::clicked, pane, [&container, pane, pick = actions.pickFolder] {
        const auto current = widePrefsOrDefaults(container.read(widePrefsProvider)).downloadDir;
        // A cancelled picker changes nothing.
        std::optional<QString> chosen;
        // With no folder stored, the picker gets an empty start path. Without a picker callback
        // the click does nothing.
        if (pick)
            chosen = pick(pane, current.value_or(QString()));
        if (chosen)
            kit::startDetached("settings", writeDownloadDir(container, *chosen));
    });
    return pane;
}

// Reuses the app settings screen in its embedded form instead of building rows here.
QWidget* buildDisplayPane(kit::ProviderContainer& container) {
    return new AppSettingsScreen(container, {}, AppSettingsScreen::Shown::embedded);
}

QWidget* buildNotificationsPane(const WideSettingsActions& actions) {
    auto* pane = makePane([](const AppLocalizations& l) { return l.settingsInboxTitle(); }, "notifications");
    auto* group = pane->addSection();
    auto* manage = new SettingsRow({});
    manage->setObjectName(QStringLiteral("wide-settings-notification-manage"));
    setIcon(manage, "bell");
    manage->setClickable(true);
    bindText(manage->titleLabel(), [](const AppLocalizations& l) { return l.settingsNotificationManage(); });
    bindText(
        manage, [](const AppLocalizations& l) { return l.settingsNotificationManageSubtitle(); },
        [manage](const QString& text) { manage->setSubtitle(text); });
    bindText(
        manage, [](const AppLocalizations& l) { return l.settingsNotificationManage(); },
        [manage](const QString& text) { manage->setAccessibleName(text); });
    auto* chevron = new QLabel;
    chevron->setObjectName(QStringLiteral("settingsChevron"));
    // The arrow is a pixmap, so its colour is fixed to the palette's text colour at the time of
    // building.
    chevron->setPixmap(kit::ui::IconFont::instance().pixmap(QStringLiteral("chevron-right"), 18,
                                                            chevron->palette().color(QPalette::WindowText)));
    manage->setTrailing(chevron);
    group->addRow(manage);
    // The row stays clickable without a push callback, but activating it then has no effect.
    QObject::connect(manage, &SettingsRow::activated, pane, [push = actions.push] {
        if (push)
            push(QStringLiteral("/me/settings/notification"));
    });

    auto* pushGroup = pane->addSection();
    auto* pushSwitch = addSwitch(
        pushGroup, "settingsPush", [](const AppLocalizations& l) { return l.settingsPush(); },
        [](const AppLocalizations& l) { return l.settingsPushSubtitle(); });
    pushSwitch->setChecked(false);
    pushSwitch->setEnabled(false);
    return pane;
}

QWidget* buildAboutPane() {
    auto* pane = makePane([](const AppLocalizations& l) { return l.settingsAbout(); }, "version");
    auto* state = new PaneState(pane);
    auto* group = pane->addSection();
    auto* row = new SettingsRow(QStringLiteral("Velmora"));
    row->setObjectName(QStringLiteral("settingsAboutRow"));
    setIcon(row, "info");
    group->addRow(row);
    // The lambda captures nothing on purpose: captures would live in the lambda object, which is
    // gone once this function returns, while parameters are copied into the coroutine and last
    // across the wait.
    auto read = [](QPointer<SettingsRow> target, kit::LifeToken alive) -> QCoro::Task<void> {
        std::optional<QString> version;
        // With no reader installed the version stays empty and the row is left as it is.
        if (auto reader = appGlobals().readPackageVersion) {
            auto task = reader();
            version = co_await std::move(task);
        }
        // Unreadable package information leaves the row without a subtitle.
        if (!alive || !target || !version)
            co_return;
        // The bare version string is kept by the binding, so the whole line can be formatted again
        // from any localization.
        const QString text = *version;
        bindText(
            target.data(), [text](const AppLocalizations& l) { return l.settingsVersionLine(text); },
            [target](const QString& line) {
                if (target)
                    target->setSubtitle(line);
            });
    };
    kit::startDetached("settings", read(QPointer<SettingsRow>(row), state->guard.token()));
    return pane;
}

} // namespace vl
