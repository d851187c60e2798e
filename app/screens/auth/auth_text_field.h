#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QHBoxLayout;

namespace vl {

enum class AuthKeyboard { Email, Text, Number };
enum class AuthInputAction { Next, Done };

// Answers an error text for the field's current text, or none when it is valid.
using AuthFieldValidator = std::function<std::optional<QString>(const QString& text)>;
// True for a character the field may hold; applied to typed and pasted text.
using AuthCharFilter = std::function<bool(QChar ch)>;

struct AuthTextFieldOptions {
    QString label;
    AuthKeyboard keyboard = AuthKeyboard::Text;
    bool hideText = false;
    AuthFieldValidator validator;
    QWidget* suffix = nullptr; // taken over by the field
    QStringList autofillHints;
    AuthInputAction inputAction = AuthInputAction::Next;
    std::function<void(const QString&)> onSubmitted;
    std::function<void(const QString&)> onChanged;
    std::optional<int> maxLength;
    QString hint;
    std::vector<AuthCharFilter> inputFilters;
    bool enabled = true;
};

// A labelled input of the signed-out screens: label above, a rounded filled box whose outline shows
// focus and errors, and the validator's message under it until the next validation.
class AuthTextField : public QWidget {
    Q_OBJECT
public:
    explicit AuthTextField(AuthTextFieldOptions options, QWidget* parent = nullptr);

    QLineEdit* input() const { return input_; }
    QString text() const;
    void setText(const QString& text);

    void setLabel(const QString& label);
    void setHint(const QString& hint);
    void setHideText(bool hide);
    bool hidesText() const;
    void setValidator(AuthFieldValidator validator) { options_.validator = std::move(validator); }

    // Runs the validator and shows or clears its message; true when the field is valid.
    bool validate();
    std::optional<QString> errorText() const { return error_; }
    bool hasError() const { return error_.has_value(); }
    QStringList autofillHints() const { return options_.autofillHints; }
    AuthInputAction inputAction() const { return options_.inputAction; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Box;
    void applyFilters();

    AuthTextFieldOptions options_;
    QLabel* label_;
    Box* box_;
    QLineEdit* input_;
    QLabel* errorLabel_;
    std::optional<QString> error_;
};

} // namespace vl
