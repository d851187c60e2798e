#pragma once

#include <QWidget>

#include <functional>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace vl {

// "Not a member yet?" and the sign-up action, centred; the two stack when they do not fit one line.
class AuthSignupPrompt : public QWidget {
    Q_OBJECT
public:
    AuthSignupPrompt(QString prompt, QString action, std::function<void()> onAction, QWidget* parent = nullptr);

    void setTexts(const QString& prompt, const QString& action);
    QLabel* promptLabel() const { return prompt_; }
    QPushButton* actionButton() const { return action_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    QBoxLayout* layout_;
    QLabel* prompt_;
    QPushButton* action_;
};

} // namespace vl
