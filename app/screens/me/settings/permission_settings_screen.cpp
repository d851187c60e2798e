#include "app/screens/me/settings/permission_settings_screen.h"

#include "app/l10n/bind_text.h"
#include "app/company/permission_controller.h"
#include "app/screens/me/settings/settings_ui.h"
#include "app/auth/auth_controller.h"
#include "app/theme/bind_style.h"
#include "app/widgets/pull_to_refresh.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/ui/icon_font.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

namespace {

// Chips that wrap onto as many lines as they need.
class ChipFlow : public QWidget {
public:
    explicit ChipFlow(QWidget* parent) : QWidget(parent) {}
    void add(QLabel* chip) {
        chip->setParent(this);
        chips_.append(chip);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    int place(int width, bool move) const {
        int x = 0;
        int y = 0;
        int line = 0;
        for (QLabel* chip : chips_) {
            const QSize size = chip->sizeHint();
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += line + 6;
                line = 0;
            }
            if (move)
                chip->setGeometry(x, y, std::min(size.width(), width), size.height());
            x += size.width() + 6;
            line = std::max(line, size.height());
        }
        return y + line;
    }
    QList<QLabel*> chips_;
};

} // namespace

PermissionSettingsScreen::PermissionSettingsScreen(kit::ProviderContainer& container, std::function<void()> back,
                                                   QWidget* parent)
    : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("permissionSettingsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new settings::SettingsPage(
        QStringLiteral("permissions"), [](const AppLocalizations& l) { return l.cfgPermissionManagement(); },
        std::move(back), this);
    layout->addWidget(page);
    auto refresh = [this] {
        kit::startDetached("permission", container_.notifier(permissionControllerProvider).refresh());
    };

    auto* data = new QStackedWidget;
    webOnly_ = new QWidget(data);
    webOnly_->setObjectName(QStringLiteral("permissionsWebOnly"));
    auto* webLayout = new QVBoxLayout(webOnly_);
    webLayout->addStretch(1);
    auto* lock = new QLabel(webOnly_);
    lock->setFixedSize(40, 40);
    bindStyle(lock, [lock](const kit::theme::ThemeData& theme) {
        lock->setPixmap(kit::ui::IconFont::instance().pixmap(
            QStringLiteral("lock"), 40, QColor::fromRgba(theme.colors.outline), lock->devicePixelRatioF()));
    });
    webLayout->addWidget(lock, 0, Qt::AlignHCenter);
    auto* webText = settings::makeText(QStringLiteral("permissionsWebOnlyText"), "bodyMedium", "onSurface", webOnly_);
    webText->setAlignment(Qt::AlignCenter);
    bindText(webText, [](const AppLocalizations& l) { return l.cfgPermissionsWebOnly(); });
    webLayout->addWidget(webText);
    webLayout->addStretch(1);
    data->addWidget(webOnly_);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(12);
    adminNotice_ = settings::makeNotice(
        QStringLiteral("permission-admin-mode-notice"),
        [](const AppLocalizations& l) { return l.cfgAdminModeNotice(); }, content);
    column->addWidget(adminNotice_);
    column->addWidget(settings::makeNotice(
        QStringLiteral("permissionViewOnlyNotice"), [](const AppLocalizations& l) { return l.cfgGroupsViewOnly(); },
        content));
    auto* groupsHost = new QWidget(content);
    groups_ = new QVBoxLayout(groupsHost);
    groups_->setContentsMargins(0, 0, 0, 0);
    groups_->setSpacing(8);
    column->addWidget(groupsHost);
    empty_ = settings::makeText(QStringLiteral("permissionsEmpty"), "bodyMedium", "outline", content, 14);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setMinimumHeight(120);
    bindText(empty_, [](const AppLocalizations& l) { return l.cfgNoGroups(); });
    column->addWidget(empty_);
    column->addStretch(1);
    auto* scroll = new QScrollArea(data);
    scroll->setObjectName(QStringLiteral("permissionsList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // The web-only view offers no refresh: only the list can be pulled.
    list_ = new PullToRefresh(
        scroll, [this] { return container_.notifier(permissionControllerProvider).refresh(); }, data);
    data->addWidget(list_);
    status_ = new settings::StatusStack(QStringLiteral("permissions"), data, refresh, page);
    page->body()->addWidget(status_);

    permissions_ = container_.listen(
        permissionControllerProvider,
        [this](const kit::AsyncValue<PermissionState>*, const kit::AsyncValue<PermissionState>&) { present(); }, false);
    session_ = container_.listen(
        authControllerProvider,
        [this](const kit::AsyncValue<AuthState>*, const kit::AsyncValue<AuthState>&) { present(); }, false);
    bindTexts(this, [this](const AppLocalizations&) { present(); });
}

PermissionSettingsScreen::~PermissionSettingsScreen() = default;

void PermissionSettingsScreen::present() {
    bool allAdmin = false;
    try {
        const auto auth = container_.read(authControllerProvider);
        if (const AuthState* state = auth.valueOrNull(); state && state->account)
            allAdmin = state->account->accessPolicy.allAdmin;
    } catch (...) {}
    kit::AsyncValue<PermissionState> value;
    try {
        value = container_.read(permissionControllerProvider);
    } catch (...) {
        value = kit::AsyncValue<PermissionState>::error(std::current_exception());
    }
    const auto& l = currentLocalizations();
    if (value.isLoading()) {
        status_->showLoading();
        return;
    }
    if (value.hasError()) {
        qWarning().noquote() << "[permission] load failure:" << value.errorText();
        status_->showError(l.cfgGroupsLoadFailed());
        return;
    }
    const PermissionState& state = value.value();
    auto* data = static_cast<QStackedWidget*>(webOnly_->parentWidget());
    if (state.webOnly) {
        data->setCurrentWidget(webOnly_);
        status_->showData();
        return;
    }
    data->setCurrentWidget(list_);
    adminNotice_->setVisible(allAdmin);
    while (QLayoutItem* item = groups_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const PermissionGroupDto& group : state.groups) {
        QFrame* card =
            settings::makeCard(QStringLiteral("permissionGroup-%1").arg(group.id), nullptr, 12, {14, 12, 14, 12});
        auto* cardLayout = static_cast<QVBoxLayout*>(card->layout());
        cardLayout->setSpacing(6);
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        auto* name =
            settings::makeText(QStringLiteral("permissionGroupName"), "bodyMedium", "onSurface", card, 14, 600);
        name->setWordWrap(false);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        name->setText(name->fontMetrics().elidedText(group.name, Qt::ElideRight, 260));
        name->setToolTip(group.name);
        head->addWidget(name, 1);
        if (group.isDefault || group.isSystem) {
            QLabel* chip = settings::makeChip(QStringLiteral("permissionGroupChip"), card);
            chip->setText(group.isDefault ? l.cfgDefault() : l.cfgSystem());
            head->addWidget(chip);
        }
        cardLayout->addLayout(head);
        auto* count = settings::makeText(QStringLiteral("permissionCount"), "bodySmall", "outline", card, 12);
        count->setText(l.cfgPermissionCount(int(group.permissions.size())));
        cardLayout->addWidget(count);
        if (group.permissions.isEmpty()) {
            auto* none = settings::makeText(QStringLiteral("permissionNone"), "bodySmall", "outline", card, 12);
            none->setText(l.cfgNoPermissions());
            cardLayout->addWidget(none);
        } else {
            auto* flow = new ChipFlow(card);
            for (const QString& key : group.permissions) {
                QLabel* chip = settings::makeChip(QStringLiteral("permissionChip"), flow);
                chip->setText(permissionKeyLabel(l, key));
                flow->add(chip);
            }
            cardLayout->addWidget(flow);
        }
        groups_->addWidget(card);
    }
    empty_->setVisible(state.groups.isEmpty());
    status_->showData();
}

} // namespace vl
