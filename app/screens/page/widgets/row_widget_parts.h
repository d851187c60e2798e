#pragma once
// Small pieces the one-row and explorer widgets share.

#include "app/l10n/bind_text.h"
#include "kit/async/life_guard.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>

class QPushButton;
class QVBoxLayout;

namespace vl {

class AppLocalizations;

namespace rowparts {

// A wrapping label in the outline colour whose text follows the language.
QLabel* outlinedText(std::function<QString(const AppLocalizations&)> text, const QString& name, QWidget* parent);
// A spinner centred in a band 80 high.
QWidget* spinnerBand(QWidget* parent);
// A text button with a focus ring.
QPushButton* textButton(const QString& name, std::function<QString(const AppLocalizations&)> text, QWidget* parent);
void setOutline(QLabel* label);
// A line one pixel high in the outline-variant colour.
QWidget* divider(QWidget* parent);
// An icon of the font in the outline colour.
QLabel* outlineIcon(const QString& name, int size, QWidget* parent);
// Drops what a view shows (`content`, deleted later) for a fresh widget under `parent` and returns the
// new widget's margin-less column; the caller adds the widget to its layout once filled.
QVBoxLayout* replaceContent(QWidget*& content, QWidget* parent, int spacing);

// Awaits a view's request: the answer lands in `out`, a failure in `error`, and nothing lands once the
// view has gone (`alive` ended). Tells whether the view is still there.
template <class T>
QCoro::Task<bool> landAnswer(QCoro::Task<T> asking, kit::LifeToken alive, T& out, std::exception_ptr& error) {
    try {
        T answer = co_await std::move(asking);
        if (!alive)
            co_return false;
        out = std::move(answer);
    } catch (...) {
        if (!alive)
            co_return false;
        error = std::current_exception();
    }
    co_return true;
}

// Plain text in at most `lines` lines at the label's width, the rest cut with an ellipsis; the whole text
// is its tooltip and accessible name.
class LineLimitedLabel : public QLabel {
    Q_OBJECT
public:
    LineLimitedLabel(const QString& text, int lines, QWidget* parent = nullptr);
    const QString& fullText() const { return text_; }
    // The lines shown at a width.
    QStringList shownLines(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    int lines_;
};

// Content that acts as one button: a click, Enter or Space activates it; Tab reaches it and the kit's
// focus ring shows it. Its children take no mouse events.
class TapArea : public QWidget {
    Q_OBJECT
public:
    TapArea(QWidget* content, const QString& objectName, QWidget* parent = nullptr);

signals:
    void activated();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool pressed_ = false;
};

} // namespace rowparts
} // namespace vl
