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
// Tab stays inside the panel. It deletes itself once closed.
class ModalOverlay : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor backdropColor READ backdropColor WRITE setBackdropColor)
public:
    explicit ModalOverlay(QWidget* context);
    ~ModalOverlay() override;

    QFrame* panel() const { return m_panel; }
    void setDismissible(bool dismissible) { m_dismissible = dismissible; }
    bool isDismissible() const { return m_dismissible; }
    // While busy, neither Esc nor the backdrop closes it; finish() still does.
    void setBusy(bool busy) { m_busy = busy; }
    bool isBusy() const { return m_busy; }
    void setDefaultButton(QAbstractButton* button) { m_defaultButton = button; }
    QColor backdropColor() const { return m_backdrop; }
    void setBackdropColor(const QColor& color) { m_backdrop = color; update(); }

    void open();
    // Closes with a result (always).
    void finish(std::any result = {});
    // A user's attempt to close without a result; false when refused.
    bool requestDismiss();
    bool isFinished() const { return m_completion.isDone(); }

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

private:
    bool handleKey(QKeyEvent* event, QObject* receiver);
    void focusPanel(bool forward, Qt::FocusReason reason);

    QFrame* m_panel;
    QPointer<QWidget> m_window;
    QPointer<QAbstractButton> m_defaultButton;
    router::Completion m_completion;
    QColor m_backdrop = QColor(0, 0, 0, 128);
    bool m_dismissible = true;
    bool m_busy = false;
    bool m_fitting = false;
};

} // namespace vl::kit::ui
