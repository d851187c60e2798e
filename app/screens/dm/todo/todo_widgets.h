#pragma once
// Small pieces shared by the to-do views.

#include <QLabel>
#include <QString>

class QPushButton;

namespace vl::todo_ui {

// One line of outside text, cut with an ellipsis at the end.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString full_;
};

// A label in one of the theme's text roles, plain text only.
QLabel* roleLabel(const char* role, QWidget* parent);
// A Lucide glyph of the given name and size in the colour of `role` ("onSurfaceVariant", "primary", "error").
QLabel* iconLabel(const QString& name, int size, const char* colorRole, QWidget* parent);
// Re-applies a Lucide icon to a button on every theme change.
void bindButtonIcon(QPushButton* button, const QString& name, const char* colorRole, int size = 18);

} // namespace vl::todo_ui
