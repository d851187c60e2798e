#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QMimeData;
class QToolButton;

namespace vl {

class ReplyQuote;

// The composer's text field: starts with one line and grows as text wraps; Enter submits, Shift+Enter
// starts a new line; at most 5000 characters.
class ComposerField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 5000;

    explicit ComposerField(QWidget* parent = nullptr);
    QString text() const { return toPlainText(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void submitted();
    void edited(const QString& text);
    void tapped();
    // Pasted or dropped text was cut at the limit.
    void clipped();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();
    int lineCount() const;
    bool programmatic_ = false;
};

// The bottom of the chat room: reply row, attach and sticker buttons, the text field and the send button.
class ChatComposer : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString&)> changed;
        std::function<void()> send;
        std::function<void()> attach;
        std::function<void()> stickers;
        std::function<void()> fieldTapped;
        std::function<void()> cancelReply;
    };

    ChatComposer(Actions actions, QWidget* parent = nullptr);

    // What the room computes on every change.
    void setState(std::optional<QString> replyLabel, std::optional<QString> replyText, bool stickerOpen, bool frozen,
                  bool isOperator);

    ComposerField* field() const { return field_; }
    bool locked() const { return locked_; }
    QString takeText();

private:
    void refresh();

    Actions actions_;
    ComposerField* field_ = nullptr;
    QWidget* replyRow_ = nullptr;
    ReplyQuote* quote_ = nullptr;
    QToolButton* cancelReply_ = nullptr;
    QToolButton* attach_ = nullptr;
    QToolButton* stickers_ = nullptr;
    QToolButton* send_ = nullptr;
    std::optional<QString> replyLabel_;
    std::optional<QString> replyText_;
    bool stickerOpen_ = false;
    bool locked_ = false;
};

// The sixteen stickers in a grid of four columns, 260 pixels high; a cell sends its sticker.
class StickerPanel : public QWidget {
    Q_OBJECT
public:
    explicit StickerPanel(std::function<void(const QString&)> pick, QWidget* parent = nullptr);
};

} // namespace vl
