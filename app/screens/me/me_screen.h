#pragma once

#include "app/api/dto/account_info_dto.h"
#include "app/api/dto/user_info_dto.h"
#include "app/auth/auth_state.h"
#include "app/l10n/bind_text.h"
#include "kit/async/subscription.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

class AppLocalizations;
class AvatarView;

// How the account screens leave themselves: open a location on top, go back, or go to a location.
struct MeNavigation {
    std::function<void(const QString&)> push;
    std::function<void()> pop;
    std::function<void(const QString&)> go;
};

// A leader badge's text: the company's title trimmed, or "Admin" when it is blank or absent.
QString leaderTitle(const AppLocalizations& l10n, const std::optional<QString>& title);

// One row of the profile tab's menu.
struct MeMenuEntry {
    QString key; // "account", "notifications", "permission", "employee", "userForms"
    QString route;
    const char* icon;
    LocalizedText title;
    LocalizedText subtitle; // may give an empty text: no subtitle line
};

// The rows a member sees, in order, by permission and leadership.
std::vector<MeMenuEntry> meMenuEntries(const UserInfoDto& user, const AccountInfoDto& account);

// The profile tab at "/me": header band with the settings button, avatar, profile card and menu; it follows
// the session state. Object names: "meLoading", "meError", "meContent", "meSettingsButton", "meAvatar",
// "meName", "meOwnerBadge", "meDeputyBadge", "meCompany", "meEmail", "mePhone", "meUnconfirmed" (the changes
// not confirmed yet), "meMenu", "meMenu-<key>" for the menu rows.
class MeScreen : public QWidget {
    Q_OBJECT
public:
    MeScreen(kit::ProviderContainer& container, MeNavigation navigation, QWidget* parent = nullptr);
    ~MeScreen() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void present();
    void showContent(const AuthState& state);
    QWidget* buildContent(const AuthState& state);

    kit::ProviderContainer& container_;
    MeNavigation navigation_;
    QStackedWidget* stack_;
    QWidget* loading_;
    QLabel* error_;
    QScrollArea* scroll_;
    QWidget* content_ = nullptr;
    std::optional<UserInfoDto> shownUser_;
    std::optional<AccountInfoDto> shownAccount_;
    QList<ProfileField> shownUnconfirmed_;
    kit::Subscription subscription_;
};

// The sign-out question. "Log Out" waits for the sign-out and then opens "/auth/signin" through `go`
// while `context` still exists; the router's redirect leads there in any case.
// Object names: "logoutDialog", "logoutConfirm", "logoutCancel".
QCoro::Task<void> showLogoutConfirmDialog(QWidget* context, kit::ProviderContainer& container,
                                          std::function<void(const QString&)> go);

} // namespace vl
