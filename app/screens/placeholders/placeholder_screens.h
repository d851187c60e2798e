/*
 * Generates a family of placeholder widgets from one macro, so that each name is a distinct C++
 * type. They differ in type and title alone: the shared base holds the title and an optional
 * detail text, both fixed at construction. The macro is undefined again at the end, which keeps it
 * out of the files that include this one.
 */
#pragma once
// Screens whose areas are not built yet: each shows its own title so navigation can be followed.

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace vl::placeholders {

class PlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    PlaceholderScreen(const QString& name, const QString& detail = {}, QWidget* parent = nullptr);
    QString title() const { return name_; }
    QString detail() const { return detail_; }

private:
    QString name_;
    QString detail_;
};

// Stringizes the class name into the title: VL_PLACEHOLDER_SCREEN(HomeScreen) yields a HomeScreen
// whose title() is "HomeScreen". The generated classes carry no Q_OBJECT of their own, so
// metaObject()->className() reports the base class; title() is what tells them apart at run time.
#define VL_PLACEHOLDER_SCREEN(Name)                                                                               \
    class Name : public PlaceholderScreen {                                                                        \
    public:                                                                                                        \
        explicit Name(const QString& detail = {}, QWidget* parent = nullptr)                                       \
            : PlaceholderScreen(QStringLiteral(#Name), detail, parent) {}                                          \
    };

VL_PLACEHOLDER_SCREEN(HomeScreen)
VL_PLACEHOLDER_SCREEN(PageScreen)
VL_PLACEHOLDER_SCREEN(AdaptivePageScreen)
VL_PLACEHOLDER_SCREEN(PageWebViewScreen)
VL_PLACEHOLDER_SCREEN(InboxScreen)
VL_PLACEHOLDER_SCREEN(ChatSplitLayout)
VL_PLACEHOLDER_SCREEN(MeScreen)
VL_PLACEHOLDER_SCREEN(MemberPickerScreen)
VL_PLACEHOLDER_SCREEN(ChatRoomScreen)
VL_PLACEHOLDER_SCREEN(ChannelSettingsScreen)
VL_PLACEHOLDER_SCREEN(ChannelDrawerScreen)
VL_PLACEHOLDER_SCREEN(AccountSettingsScreen)
VL_PLACEHOLDER_SCREEN(AppSettingsScreen)
VL_PLACEHOLDER_SCREEN(NotificationSettingsScreen)
VL_PLACEHOLDER_SCREEN(PermissionSettingsScreen)
VL_PLACEHOLDER_SCREEN(EmployeeSettingsScreen)
VL_PLACEHOLDER_SCREEN(UserSettingsScreen)
VL_PLACEHOLDER_SCREEN(ToolRunScreen)
VL_PLACEHOLDER_SCREEN(WideSettingsScreen)
VL_PLACEHOLDER_SCREEN(MaintenanceScreen)
VL_PLACEHOLDER_SCREEN(CommonSigninScreen)
VL_PLACEHOLDER_SCREEN(ConsentScreen)
VL_PLACEHOLDER_SCREEN(SignupStepsScreen)
VL_PLACEHOLDER_SCREEN(ReactivateScreen)
VL_PLACEHOLDER_SCREEN(ForgotPasswordScreen)

#undef VL_PLACEHOLDER_SCREEN

} // namespace vl::placeholders
