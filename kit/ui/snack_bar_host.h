#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QVariantAnimation;
class QPushButton;
class QFrame;

namespace vl::kit::ui {

// An error snack bar is drawn in the theme's error colours.
enum class SnackBarTone { Standard, Error };

struct SnackBarOptions {
    QString text;
    int durationMs = 4000;
    QString actionLabel; // optional action button
    std::function<void()> action;
    bool persistent = false; // stays until dismissed (shows a close button)
    SnackBarTone tone = SnackBarTone::Standard;
    // A widget the bar must not cover while it shows (the controls the member is using): the bar sits
    // above it instead of at the bottom of the area.
    QPointer<QWidget> keepClearOf;
};

// Which contexts a host serves besides the widgets inside its area.
enum class SnackBarScope {
    Area,
    // Also every other widget of the area's window: the window itself, overlays laid over the root, and
    // whatever the root's embedder put around it.
    Window,
};

// Shows snack bars at the bottom of the widget it is attached to. A full-screen view attaches
// its own host so messages appear over it. Object names: "snackBar", "snackBarText",
// "snackBarAction", "snackBarClose"; the bar's property "tone" is "error" for an error.
class SnackBarHost : public QWidget {
    Q_OBJECT
public:
    explicit SnackBarHost(QWidget* area, SnackBarScope scope = SnackBarScope::Area);

    // The host nearest to the widget: one attached to it or to any ancestor; failing that, the host that
    // serves the widget's whole window.
    static SnackBarHost* of(const QWidget* context);
    SnackBarScope scope() const { return scope_; }

    void showSnackBar(const SnackBarOptions& options);
    void hideCurrent();
    bool isShowing() const;
    QString currentText() const;

signals:
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();

    QPointer<QWidget> area_;
    SnackBarScope scope_;
    QFrame* bar_;
    QLabel* text_;
    QPushButton* action_;
    QPushButton* close_;
    QVariantAnimation* timer_;
    std::function<void()> onAction_;
    QPointer<QWidget> keepClearOf_;
};

// Shows a snack bar from a screen; nothing happens (false) when the screen is gone or has no host.
bool showSnackBar(const QPointer<QWidget>& context, const SnackBarOptions& options);

} // namespace vl::kit::ui
