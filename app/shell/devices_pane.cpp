#include "app/shell/devices_pane.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "app/util/relative_time.h"
#include "app/widgets/progress_ring.h"
#include "kit/async/detached.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/settings_pane.h"
#include "kit/ui/snack_bar_host.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

namespace {

QCoro::Task<QList<DeviceSessionDto>> loadSessions(std::shared_ptr<SessionApi> api) {
    auto request = api->listSessions();
    co_return co_await std::move(request);
}

QIcon iconOf(const char* name, QRgb color, int size = 20) {
    return kit::ui::IconFont::instance().icon(QString::fromLatin1(name), QColor::fromRgba(color), size);
}

// Cancel closes with no; only the confirm label closes with yes.
QCoro::Task<bool> confirm(QWidget* context, QString message, QString confirmLabel) {
    kit::ui::ConfirmDialogOptions options;
    options.message = std::move(message);
    options.confirmLabel = std::move(confirmLabel);
    options.cancelLabel = currentLocalizations().settingsCancel();
    auto dialog = kit::ui::showConfirmDialog(context, std::move(options));
    co_return co_await std::move(dialog);
}

} // namespace

const kit::Provider<kit::AsyncValue<QList<DeviceSessionDto>>> deviceSessionsProvider =
    kit::makeFutureProvider<QList<DeviceSessionDto>>(
        [](kit::Ref ref) { return loadSessions(ref.read(sessionApiProvider)); },
        kit::sessionScoped(QStringLiteral("deviceSessionsProvider"), true));

DevicesPane::DevicesPane(kit::ProviderContainer& container, std::function<QCoro::Task<void>()> signOut, QWidget* parent)
    : QWidget(parent), container_(container), signOut_(std::move(signOut)) {
    setObjectName(QStringLiteral("devicesPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pane_ = new kit::ui::SettingsPane({}, this);
    layout->addWidget(pane_);
    bindText(
        pane_, [](const AppLocalizations& l) { return l.settingsSecurity(); },
        [pane = pane_](const QString& text) { pane->setTitle(text); });

    auto* section = kit::ui::makePlainLabel({}, this);
    section->setObjectName(QStringLiteral("settingsSectionTitle"));
    section->setProperty("textRole", "labelLarge");
    bindText(section, [](const AppLocalizations& l) { return l.devicesSection(); });
    pane_->addWidget(section);

    auto* list = new QWidget(this);
    list->setObjectName(QStringLiteral("devicesList"));
    listLayout_ = new QVBoxLayout(list);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    pane_->addWidget(list);
    pane_->addSpacing(16);

    auto* everywhere = kit::ui::makeCompactButton({}, this);
    everywhere->setObjectName(QStringLiteral("devicesSignOutEverywhere"));
    bindText(everywhere, [](const AppLocalizations& l) { return l.devicesSignOutEverywhere(); });
    bindStyle(everywhere, [everywhere](const kit::theme::ThemeData& theme) {
        everywhere->setIcon(iconOf("log-out", theme.colors.error, 18));
        everywhere->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(theme.colors.error).name()));
    });
    pane_->addWidget(everywhere, Qt::AlignLeft);
    connect(everywhere, &QPushButton::clicked, this, [this] { kit::startDetached("settings", signOutEverywhere()); });

    subscription_ = container_.listen(
        deviceSessionsProvider,
        [this](const kit::AsyncValue<QList<DeviceSessionDto>>*, const kit::AsyncValue<QList<DeviceSessionDto>>& value) {
            present(value);
        },
        true);
}

DevicesPane::~DevicesPane() = default;

void DevicesPane::present(const kit::AsyncValue<QList<DeviceSessionDto>>& value) {
    if (listFace_) {
        listFace_->hide();
        listFace_->deleteLater();
        listFace_ = nullptr;
    }
    value.when(
        [this](const QList<DeviceSessionDto>& sessions) {
            auto* group = new kit::ui::SettingsGroup;
            group->setObjectName(QStringLiteral("settingsGroup"));
            for (const auto& session : sessions)
                group->addRow(makeRow(session));
            // No rows when the list is empty: the group is not shown at all.
            group->setVisible(!sessions.isEmpty());
            listFace_ = group;
        },
        [this](const std::exception_ptr&) {
            auto* group = new kit::ui::SettingsGroup;
            group->setProperty("face", QStringLiteral("devicesError"));
            auto* row = new kit::ui::SettingsRow({});
            row->setObjectName(QStringLiteral("devicesError"));
            bindText(row->titleLabel(), [](const AppLocalizations& l) { return l.devicesLoadError(); });
            if (auto code = kit::ui::IconFont::instance().codePoint(QStringLiteral("circle-alert")))
                row->setLeadingIcon(*code);
            auto* retry = new QPushButton;
            retry->setObjectName(QStringLiteral("devicesRetry"));
            retry->setProperty("variant", "text");
            bindText(retry, [](const AppLocalizations& l) { return l.devicesRetry(); });
            connect(retry, &QPushButton::clicked, this, [this] { container_.invalidate(deviceSessionsProvider); });
            row->setTrailing(retry);
            group->addRow(row);
            listFace_ = group;
        },
        [this] {
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("devicesLoading"));
            auto* boxLayout = new QHBoxLayout(box);
            boxLayout->setContentsMargins(24, 24, 24, 24);
            auto* ring = new ProgressRing(24, 2.5, box);
            bindStyle(ring, [ring](const kit::theme::ThemeData& theme) {
                ring->setColor(QColor::fromRgba(theme.colors.primary));
            });
            boxLayout->addWidget(ring, 0, Qt::AlignCenter);
            listFace_ = box;
        });
    listLayout_->addWidget(listFace_);
}

QWidget* DevicesPane::makeRow(const DeviceSessionDto& session) {
    auto* row = new kit::ui::SettingsRow({});
    row->setObjectName(QStringLiteral("deviceRow"));
    row->setProperty("sessionId", session.sessionId);
    row->titleLabel()->setText(session.displayName());
    row->titleLabel()->setWordWrap(false);
    row->titleLabel()->setTextFormat(Qt::PlainText);
    const char* icon = session.platform == QStringLiteral("mobile") ? "smartphone" : "monitor";
    if (auto code = kit::ui::IconFont::instance().codePoint(QString::fromLatin1(icon)))
        row->setLeadingIcon(*code);
    if (session.current) {
        auto* badge = kit::ui::makePlainLabel({}, row);
        badge->setObjectName(QStringLiteral("deviceThisBadge"));
        badge->setProperty("textRole", "labelSmall");
        bindText(badge, [](const AppLocalizations& l) { return l.devicesThisDevice(); });
        bindStyle(badge, [badge](const kit::theme::ThemeData& theme) {
            badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 4px; padding: 1px 6px;")
                                     .arg(QColor::fromRgba(theme.colors.primary).name(),
                                          QColor::fromRgba(theme.colors.onPrimary).name()));
        });
        row->addTrailing(badge);
    }
    if (session.lastSeenAt) {
        const QDateTime seen = *session.lastSeenAt;
        bindText(
            row, [seen](const AppLocalizations& l) { return l.devicesLastActive(relativeTime(l, seen)); },
            [row](const QString& text) { row->setSubtitle(text); });
    }
    if (!session.current) {
        auto* signOut = new QPushButton;
        signOut->setObjectName(QStringLiteral("deviceSignOut"));
        signOut->setProperty("variant", "text");
        bindText(signOut, [](const AppLocalizations& l) { return l.devicesSignOut(); });
        const QString id = session.sessionId;
        connect(signOut, &QPushButton::clicked, this, [this, id] { kit::startDetached("settings", revoke(id)); });
        row->addTrailing(signOut);
    }
    return row;
}

QCoro::Task<void> DevicesPane::revoke(QString sessionId) {
    const kit::LifeToken alive = guard_.token();
    const auto& l = currentLocalizations();
    auto asked = confirm(this, l.devicesSignOutQuestion(), l.devicesSignOut());
    const bool yes = co_await std::move(asked);
    if (!yes || !alive)
        co_return;
    auto api = container_.read(sessionApiProvider);
    bool failed = false;
    try {
        auto request = api->revokeSession(sessionId);
        co_await std::move(request);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[settings] signing a device out failed:" << error.what();
        failed = true;
    }
    if (!alive)
        co_return;
    if (failed)
        kit::ui::showSnackBar(QPointer<QWidget>(this), {currentLocalizations().devicesSignOutFailed(), 4000});
    container_.invalidate(deviceSessionsProvider);
}

QCoro::Task<void> DevicesPane::signOutEverywhere() {
    const kit::LifeToken alive = guard_.token();
    auto signOut = signOut_; // this client signs out even when the pane is gone by then
    const auto& l = currentLocalizations();
    auto asked = confirm(this, l.devicesSignOutEverywhereMessage(), l.devicesSignOutEverywhere());
    const bool yes = co_await std::move(asked);
    if (!yes || !alive)
        co_return;
    auto api = container_.read(sessionApiProvider);
    bool failed = false;
    try {
        auto request = api->logoutAll();
        co_await std::move(request);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[settings] signing out everywhere failed:" << error.what();
        failed = true;
    }
    // The other devices may still be signed in: say so before this one signs out, so the member does
    // not leave believing they are all safe.
    if (failed && alive) {
        const auto& now = currentLocalizations();
        auto notice = kit::ui::showNoticeDialog(this, now.devicesSignOutEverywhereFailed(), now.devicesOk());
        co_await std::move(notice);
    }
    auto ending = signOut();
    co_await std::move(ending);
}

} // namespace vl
