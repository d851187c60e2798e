#pragma once

#include "app/screens/me/me_screen.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"

#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QWidget>

#include <exception>
#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

class ProfileImageSection;
class ProgressRing;

// One labelled value edited in place: the edit button swaps the value for a field with a check button
// (enabled while the text is not blank) and a close button. The save action gets the trimmed text; a
// failure of it shows a snack bar and keeps the row editing; a save whose outcome is unknown leaves editing
// (the session then shows the value sent, marked, until it is read again). Object names (under the row's own name):
// "<name>Value", "<name>Unconfirmed", "<name>Edit", "<name>Field", "<name>FieldError", "<name>Save", "<name>Saving",
// "<name>Cancel".
class InlineEditRow : public QWidget {
    Q_OBJECT
public:
    // Gets the text and what to run at once when the outcome becomes uncertain; throws the failure.
    using SaveAction = std::function<QCoro::Task<void>(QString, std::function<void()>)>;

    InlineEditRow(const QString& objectName, LocalizedText label, SaveAction save,
                  Qt::InputMethodHints keyboard = Qt::ImhNone, QWidget* parent = nullptr);
    ~InlineEditRow() override;

    // `unconfirmed`: the value was sent but may not be stored (marked under it).
    void setValue(const QString& value, bool unconfirmed = false);
    // The change typed here was not stored: the editor opens again with `typed`, saying so.
    void offerAgain(const QString& typed);
    bool isOfferedAgain() const { return offeredAgain_; }
    QString value() const { return value_; }
    bool isEditing() const { return editing_; }
    bool isSaving() const { return saving_; }
    // The value shown was sent but not confirmed: it may or may not be stored.
    bool isUnconfirmed() const { return unconfirmed_; }
    QLineEdit* field() const { return field_; }

    void startEdit();
    void cancel();
    // Resolves when the save has ended (tests await it).
    QCoro::Task<void> save();

private:
    void refresh();

    SaveAction save_;
    QString value_;
    bool editing_ = false;
    bool saving_ = false;
    bool unconfirmed_ = false;
    bool offeredAgain_ = false;
    QLabel* valueLabel_;
    QLabel* unconfirmedLabel_;
    QLabel* fieldError_;
    std::exception_ptr refusal_; // the last save's refusal, shown at the field while editing
    QLineEdit* field_;
    QToolButton* edit_;
    QToolButton* check_;
    QToolButton* close_;
    ProgressRing* ring_;
    kit::LifeGuard guard_;
};

// "Account Info" at "/me/settings/account": profile image, name, e-mail, phone, password, sign-out and
// account deletion. Object names: "accountLoading", "accountError", "accountContent", "accountBack",
// "accountName", "accountEmail" (its value "accountEmailValue", edit "accountEmailEdit"), "accountPhone",
// "accountChangePassword", "accountLogOut", "accountDelete".
class AccountSettingsScreen : public QWidget {
    Q_OBJECT
public:
    AccountSettingsScreen(kit::ProviderContainer& container, MeNavigation navigation, QWidget* parent = nullptr);
    ~AccountSettingsScreen() override;

    ProfileImageSection* profileImage() const { return profileImage_; }
    InlineEditRow* nameRow() const { return name_; }
    InlineEditRow* phoneRow() const { return phone_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void present();

    kit::ProviderContainer& container_;
    MeNavigation navigation_;
    QStackedWidget* stack_;
    QWidget* loading_;
    QLabel* error_;
    QWidget* content_;
    ProfileImageSection* profileImage_;
    InlineEditRow* name_;
    InlineEditRow* phone_;
    QLabel* email_;
    kit::Subscription subscription_;
};

} // namespace vl
