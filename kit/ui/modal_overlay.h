#pragma once

#include "kit/router/completion.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <any>
#include <optional>

#include <QAbstractButton>

namespace vl::kit::ui {

// A modal layer over a whole window: a dimmed backdrop and a panel. Esc and a click on the
// backdrop dismiss it (unless it is not dismissible or busy); Enter presses the default button;
// Tab stays inside the panel, and so does the focus of a control that goes busy. It deletes itself once closed.
class ModalOverlay : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor backdropColor READ backdropColor WRITE setBackdropColor)
public:
    explicit ModalOverlay(QWidget* context);
    ~ModalOverlay() override;

    QFrame* panel() const { return panel_; }
    void setDismissible(bool dismissible) { dismissible_ = dismissible; }
    bool isDismissible() const { return dismissible_; }
    // While busy, neither Esc nor the backdrop closes it; finish() still does.
    void setBusy(bool busy) { busy_ = busy; }
    bool isBusy() const { return busy_; }
    void setDefaultButton(QAbstractButton* button) { defaultButton_ = button; }
    // The control that takes the focus when the overlay opens; by default the panel's first in Tab order.
    void setFirstFocus(QWidget* widget) { firstFocus_ = widget; }
    // Puts the focus on that control again (after work that left it on the panel).
    void focusFirstControl();
    QColor backdropColor() const { return backdrop_; }
    void setBackdropColor(const QColor& color) {
        backdrop_ = color;
        update();
    }

    void open();
    // Closes with a result (always).
    void finish(std::any result = {});
    // A user's attempt to close without a result; false when refused.
    bool requestDismiss();
    bool isFinished() const { return completion_.isDone(); }

    // Opens it and waits for the result (empty when dismissed).
    QCoro::Task<std::any> exec();
    template <class T>
    QCoro::Task<std::optional<T>> execFor() {
        const std::any result = co_await exec();
        co_return router::anyAs<T>(result);
    }

    // The overlay that receives keys now, if any.
    static ModalOverlay* topmost();

signals:
    void closed();

protected:
    virtual QRect panelGeometry() const;
    void layoutPanel();
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A control of the panel disabled or hidden while it has the focus hands it on through its parents: it
    // stays in the panel, on the panel itself, never on the screen behind.
    bool focusNextPrevChild(bool next) override;

private:
    bool handleKey(QKeyEvent* event, QObject* receiver);
    void focusPanel(bool forward, Qt::FocusReason reason);
    void coverStackedViews();
    void uncoverStackedViews();

    QFrame* panel_;
    QPointer<QWidget> window_;
    QPointer<QWidget> returnFocus_; // what had the focus when the overlay opened
    QPointer<QAbstractButton> defaultButton_;
    QPointer<QWidget> firstFocus_;
    // Views composed above every other widget of the window (a web view with a see-through page), shown
    // as still pictures while the overlay is open so the backdrop and the panel lie over them.
    QList<QPointer<QWidget>> stackedViews_;
    QList<QPointer<QWidget>> stills_;
    router::Completion completion_;
    QColor backdrop_ = QColor(0, 0, 0, 128);
    bool dismissible_ = true;
    bool busy_ = false;
    bool fitting_ = false;
};

} // namespace vl::kit::ui
