#pragma once
// What the account screens share: buttons, the password field with its eye toggle, the error box,
// and how a failed account call reads.

#include "app/l10n/bind_text.h"

#include <QFrame>
#include <QIcon>
#include <QRgb>
#include <QWidget>

#include <exception>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace vl {

class AppLocalizations;

namespace me {

QIcon icon(const char* name, QRgb color, int size = 18);

// A push button of the theme's variant ("filled", "outlined", "text") with a focus ring.
QPushButton* makeButton(const char* objectName, const char* variant, LocalizedText text, QWidget* parent);
// A flat icon button with an accessible name, its icon in the muted ink of the theme.
QToolButton* makeIconButton(const char* objectName, const char* iconName, LocalizedText accessibleName,
                            QWidget* parent);

// A frameless scroll area that scrolls only down, its page as wide as the area.
QScrollArea* makePageScroll(QWidget* parent, const QString& objectName = {});

// An icon and a message in the error colour; hidden while there is no message.
class ErrorBox : public QFrame {
    Q_OBJECT
public:
    explicit ErrorBox(const char* objectName, QWidget* parent = nullptr);
    void setMessage(const std::optional<QString>& message);
    QString message() const;
    // Puts the focus on the message, so a reader says it.
    void takeFocus();

private:
    QLabel* icon_;
    QLabel* text_;
};

// A single-line password field: obscured with "•" until its eye button shows it.
class PasswordField : public QWidget {
    Q_OBJECT
public:
    PasswordField(const char* objectName, LocalizedText hint, QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }
    QToolButton* toggle() const { return toggle_; }
    bool isShown() const { return shown_; }
    void setShown(bool shown);
    // Draws the field in the error state (the confirmation that does not match).
    void setError(bool error);
    bool hasError() const { return error_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void restyle();

    QLineEdit* edit_;
    QToolButton* toggle_;
    bool shown_ = false;
    bool error_ = false;
};

// Whether the service answered and refused (a 4xx answer), as opposed to a failure to reach it, a
// server fault or an unreadable answer.
bool isRefusal(const std::exception_ptr& failure);
// `refusal` when the service refused; otherwise the failure's own sentence, so a lost connection
// never reads as a wrong password.
QString failureText(const AppLocalizations& l10n, const std::exception_ptr& failure, const QString& refusal);

// The first UTF-16 code unit of `name`, "?" when empty.
QString initialOf(const QString& name);

} // namespace me
} // namespace vl
