#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace vl {

// The channel's notice above the conversation: two lines until tapped, then whole.
class NoticeBanner final : public QWidget {
    Q_OBJECT
public:
    explicit NoticeBanner(QWidget* parent = nullptr);
    void setNotice(const QString& text);
    void setCollapsed(bool collapsed);
    bool isCollapsed() const { return collapsed_; }
    bool hasNotice() const { return !text_.isEmpty(); }

signals:
    void toggled();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    QString text_;
    bool collapsed_ = true;
    QLabel* label_;
    QToolButton* chevron_;
};

// Asks for the new notice; the trimmed text, or none when cancelled. Empty text cannot be submitted.
QCoro::Task<std::optional<QString>> showNoticeEditDialog(QWidget* context, QString current);

} // namespace vl
