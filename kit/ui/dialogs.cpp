/*
 * Builds message dialogs on a ModalOverlay and runs them as coroutines. Each one sets up the
 * panel's column with dialogPanelLayout, fills it with labels and buttons, and hands the labels to
 * announceDialog for assistive tools. The buttons call finish on the overlay, and the coroutine
 * awaiting that overlay then completes. createConfirmDialog only builds, so its caller decides
 * when to open the result and await it.
 */
#include "kit/ui/dialogs.h"

#include "kit/ui/accessible_role.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl::kit::ui {

namespace {

constexpr int kMaxDialogWidth = 400;

} // namespace

// A tool reads the panel as a dialog named by what it asks, not as a nameless frame around the buttons.
void announceDialog(ModalOverlay* overlay, const QLabel* title, const QLabel* description) {
    const auto textOf = [](const QLabel* label) -> std::function<QString()> {
        // No label gives an empty std::function, which has to be tested before it is called.
        if (!label)
            return {};
        // The getter can outlive the label, so it holds a QPointer and returns an empty string
        // once the label is gone.
        return [label = QPointer<const QLabel>(label)] { return label ? label->text() : QString(); };
    };
    announceAs(overlay->panel(), QAccessible::Dialog, {}, AnnouncedTexts{textOf(title), textOf(description)});
}

// Call it once per panel, since Qt refuses a second layout on a widget that has one. With 24 pixel
// margins on both sides the widest panel leaves at most 352 pixels for content.
QVBoxLayout* dialogPanelLayout(ModalOverlay* overlay) {
    QFrame* panel = overlay->panel();
    panel->setMaximumWidth(kMaxDialogWidth);
    panel->setMinimumWidth(280);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    return layout;
}

ModalOverlay* createConfirmDialog(QWidget* context, const ConfirmDialogOptions& options) {
    auto* overlay = new ModalOverlay(context);
    overlay->panel()->setObjectName(QStringLiteral("confirmDialog"));
    overlay->panel()->setProperty("variant", options.destructive ? "danger" : "default");
    overlay->setDismissible(options.dismissible);
    QVBoxLayout* layout = dialogPanelLayout(overlay);

    // Without a title the whole row is left out, including the warning icon of a destructive
    // dialog.
    if (!options.title.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        if (options.destructive) {
            auto* icon = new QLabel(overlay->panel());
            icon->setObjectName(QStringLiteral("dialogWarningIcon"));
            // An overlay without this property yields an invalid colour, and the fixed red is
            // used. The colour is read once, here, so a later change does not reach the icon.
            const QColor error = overlay->property("errorColor").value<QColor>();
            icon->setPixmap(IconFont::instance().pixmap(QStringLiteral("triangle-alert"), 22,
                                                        error.isValid() ? error : QColor(0xBA, 0x1A, 0x1A)));
            row->addWidget(icon);
        }
        QLabel* title = makePlainLabel(options.title, overlay->panel());
        title->setObjectName(QStringLiteral("dialogTitle"));
        title->setWordWrap(true);
        row->addWidget(title, 1);
        layout->addLayout(row);
    }
    QLabel* message = makePlainLabel(options.message, overlay->panel());
    message->setObjectName(QStringLiteral("dialogMessage"));
    message->setWordWrap(true);
    layout->addWidget(message);

    auto* confirm = new QPushButton(options.confirmLabel, overlay->panel());
    confirm->setObjectName(QStringLiteral("dialogConfirmButton"));
    confirm->setProperty("variant", options.destructive ? "danger" : "filled");
    auto* cancel = new QPushButton(options.cancelLabel, overlay->panel());
    cancel->setObjectName(QStringLiteral("dialogCancelButton"));
    cancel->setProperty("variant", "text");
    cancel->setFlat(true);
    layout->addWidget(confirm);
    layout->addWidget(cancel);
    // A question that destroys opens on Cancel: Return, Space or a stray click on the opening focus keeps
    // everything, and Tab reaches the confirm button.
    QPushButton* opening = options.destructive ? cancel : confirm;
    overlay->setDefaultButton(opening);
    overlay->setFirstFocus(opening);
    // Null when no title was given. The message then becomes the dialog's name and the description
    // stays empty, so the same text is not announced twice.
    const auto* title = overlay->panel()->findChild<QLabel*>(QStringLiteral("dialogTitle"));
    announceDialog(overlay, title ? title : message, title ? message : nullptr);
    // The overlay is also the connection's context object, so the lambda cannot run after the
    // overlay is destroyed.
    QObject::connect(confirm, &QPushButton::clicked, overlay, [overlay] { overlay->finish(true); });
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->finish(false); });
    return overlay;
}

// The options are taken by value so that the coroutine keeps its own copy while suspended,
// whatever happens to the caller's.
QCoro::Task<bool> showConfirmDialog(QWidget* context, ConfirmDialogOptions options) {
    if (!context) {
        co_return false;
    }
    ModalOverlay* overlay = createConfirmDialog(context, options);
    // The optional is empty when the overlay closes without an answer, and that counts as a
    // refusal.
    const std::optional<bool> answer = co_await overlay->execFor<bool>();
    co_return answer.value_or(false);
}

QCoro::Task<void> showNoticeDialog(QWidget* context, QString message, QString buttonLabel) {
    if (!context) {
        co_return;
    }
    auto* overlay = new ModalOverlay(context);
    overlay->panel()->setObjectName(QStringLiteral("noticeDialog"));
    QVBoxLayout* layout = dialogPanelLayout(overlay);
    QLabel* text = makePlainLabel(message, overlay->panel());
    text->setObjectName(QStringLiteral("dialogMessage"));
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* button = new QPushButton(buttonLabel, overlay->panel());
    button->setObjectName(QStringLiteral("dialogConfirmButton"));
    button->setProperty("variant", "filled");
    layout->addWidget(button);
    overlay->setDefaultButton(button);
    announceDialog(overlay, text);
    // No value is passed: the caller waits only for the closing, not for an answer.
    QObject::connect(button, &QPushButton::clicked, overlay, [overlay] { overlay->finish(); });
    co_await overlay->exec();
}

} // namespace vl::kit::ui
