/*
 * Builds the widgets the account screens share and decides how a failed account call reads. Text
 * and theme colours are not set once: they go through bindText, bindTexts and bindStyle callbacks,
 * so each callback rebuilds what it draws from the theme or language it is given or looks up.
 * Object names are set first because style sheets and child names are derived from them.
 * PasswordField funnels its state changes through restyle(), which draws from the shown_ and
 * error_ flags. failureText() relies on isRefusal() to tell a wrong input from a broken
 * connection.
 */
#include "app/screens/me/me_ui.h"

#include "app/api/error_messages.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/bind_style.h"
#include "kit/http/http_error.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace vl::me {

// The colour is fixed in the returned icon, so a caller that follows the theme asks for a new one
// in its bindStyle callback, as makeIconButton does.
QIcon icon(const char* name, QRgb color, int size) {
    return kit::ui::IconFont::instance().icon(QString::fromLatin1(name), QColor::fromRgba(color), size);
}

QScrollArea* makePageScroll(QWidget* parent, const QString& objectName) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    // Resizes the page with the viewport. With the horizontal bar off, a page whose minimum width
    // exceeds the viewport is cut off at the side, so pages must be able to shrink.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab reaches the page's controls themselves
    return scroll;
}

QPushButton* makeButton(const char* objectName, const char* variant, LocalizedText text, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    // A style sheet reads a dynamic property when the widget is polished. Set here, it is in place
    // before the first show; changing it later would need a repolish.
    button->setProperty("variant", QString::fromLatin1(variant));
    button->setCursor(Qt::PointingHandCursor);
    bindText(button, std::move(text));
    kit::ui::drawFocusRing(button);
    return button;
}

QToolButton* makeIconButton(const char* objectName, const char* iconName, LocalizedText accessibleName,
                            QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setIconSize(QSize(18, 18));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 4px; outline: none; }"));
    // Copied into a QString because the callback below can run long after this call, when the
    // caller's pointer may no longer be valid.
    const QString name = QString::fromLatin1(iconName);
    bindStyle(button, [button, name](const kit::theme::ThemeData& theme) {
        button->setIcon(kit::ui::IconFont::instance().icon(name, QColor::fromRgba(theme.colors.onSurfaceVariant), 18));
    });
    // The button shows no text, so the localized name goes to screen readers and the tooltip
    // instead of the face.
    bindText(button, std::move(accessibleName), [button](const QString& text) {
        button->setAccessibleName(text);
        button->setToolTip(text);
    });
    kit::ui::drawFocusRing(button, 14);
    return button;
}

ErrorBox::ErrorBox(const char* objectName, QWidget* parent) : QFrame(parent) {
    setObjectName(QString::fromLatin1(objectName));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    icon_ = new QLabel(this);
    icon_->setFixedSize(18, 18);
    layout->addWidget(icon_, 0, Qt::AlignTop);
    text_ = kit::ui::makePlainLabel({}, this);
    text_->setObjectName(QString::fromLatin1(objectName) + QStringLiteral("Text"));
    text_->setWordWrap(true);
    text_->setProperty("textRole", "bodySmall");
    layout->addWidget(text_, 1);
    // The sheet names this box by object name because QLabel is itself a QFrame: a bare QFrame
    // rule would draw the border around the icon and the text too. HexArgb keeps the alpha of the
    // tint (0.08) and the edge (0.3), which the plain name() would drop.
    bindStyle(this, [this](const kit::theme::ThemeData& theme) {
        const QColor error = QColor::fromRgba(theme.colors.error);
        QColor tint = error;
        tint.setAlphaF(0.08);
        QColor edge = error;
        edge.setAlphaF(0.3);
        setStyleSheet(
            QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }"
                           "QLabel { color: %4; background: transparent; border: none; }")
                .arg(this->objectName(), tint.name(QColor::HexArgb), edge.name(QColor::HexArgb), error.name()));
        icon_->setPixmap(
            kit::ui::IconFont::instance().pixmap(QStringLiteral("circle-alert"), 18, error, devicePixelRatioF()));
    });
    // An explicit hide also keeps the box hidden when its parent is shown, until setMessage() gets
    // a message.
    hide();
}

// Presence decides visibility, not content: nullopt hides the box and clears the text, while an
// empty string still shows it.
void ErrorBox::setMessage(const std::optional<QString>& message) {
    text_->setText(message.value_or(QString()));
    setVisible(message.has_value());
}

void ErrorBox::takeFocus() { text_->setFocus(Qt::OtherFocusReason); }

// Asks isHidden() rather than isVisible(), so a message set before the page is on screen is still
// returned; isVisible() is false while any ancestor is hidden.
QString ErrorBox::message() const { return isHidden() ? QString() : text_->text(); }

PasswordField::PasswordField(const char* objectName, LocalizedText hint, QWidget* parent) : QWidget(parent) {
    setObjectName(QString::fromLatin1(objectName));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QString::fromLatin1(objectName) + QStringLiteral("Input"));
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    bindText(edit_, hint, [this](const QString& text) {
        edit_->setPlaceholderText(text);
        edit_->setAccessibleName(text);
    });
    layout->addWidget(edit_, 1);
    toggle_ = new QToolButton(this);
    toggle_->setObjectName(QString::fromLatin1(objectName) + QStringLiteral("Toggle"));
    toggle_->setAutoRaise(true);
    toggle_->setCursor(Qt::PointingHandCursor);
    toggle_->setFocusPolicy(Qt::StrongFocus);
    toggle_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 4px; outline: none; }"));
    toggle_->setIconSize(QSize(18, 18));
    layout->addWidget(toggle_);
    kit::ui::drawFocusRing(toggle_, 14);
    connect(toggle_, &QToolButton::clicked, this, [this] { setShown(!shown_); });
    // Bound only after edit_ and toggle_ exist, since restyle() touches both. The language binding
    // that follows is needed as well, because the toggle's name depends on language and on shown_.
    bindStyle(this, [this](const kit::theme::ThemeData&) { restyle(); });
    bindTexts(toggle_, [this](const AppLocalizations&) { restyle(); });
}

void PasswordField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The field reads its mask character when its style changes; the sheet applies only once polished.
    QEvent styleChange(QEvent::StyleChange);
    // Sent, not posted: it is handled before this call returns, so the event may live on the
    // stack.
    QApplication::sendEvent(edit_, &styleChange);
}

// Changing the echo mode leaves the typed text as it is; restyle() then swaps the eye and its name
// to match.
void PasswordField::setShown(bool shown) {
    shown_ = shown;
    edit_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    restyle();
}

void PasswordField::setError(bool error) {
    if (error_ == error)
        return;
    error_ = error;
    restyle();
}

void PasswordField::restyle() {
    const auto& theme = kit::theme::ThemeManager::instance().current();
    const auto& l10n = currentLocalizations();
    // A crossed-out eye while the text is shown: pressing it hides it again.
    toggle_->setIcon(icon(shown_ ? "eye-off" : "eye", theme.colors.onSurfaceVariant, 18));
    const QString name = shown_ ? l10n.meHidePassword() : l10n.meShowPassword();
    toggle_->setAccessibleName(name);
    toggle_->setToolTip(name);
    // Set before the sheet below, because setting a sheet repolishes the field and so lets rules
    // that select on this property take effect.
    edit_->setProperty("error", error_);
    // Masked with "•" (U+2022) rather than the style's own dot.
    QString sheet = QStringLiteral("QLineEdit { lineedit-password-character: 8226; }");
    // The sheet is built afresh on each call, so clearing the error drops the border without any
    // undo step.
    if (error_)
        sheet += QStringLiteral("QLineEdit { border: 1px solid %1; }").arg(QColor::fromRgba(theme.colors.error).name());
    edit_->setStyleSheet(sheet);
}

// Rethrowing is the way to look inside an exception_ptr, so `failure` must not be null. For a
// badResponse, 400 and 499 count as refusals, 500 does not; any other exception type gives false.
bool isRefusal(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const kit::http::HttpError& error) {
        return error.kind() == kit::http::ErrorKind::badResponse && error.statusCode() >= 400 &&
               error.statusCode() < 500;
    } catch (...) {
        return false;
    }
}

// For example, a 403 answer reads as `refusal`, while a 503 or a timeout gets the sentence from
// errorMessage().
QString failureText(const AppLocalizations& l10n, const std::exception_ptr& failure, const QString& refusal) {
    return isRefusal(failure) ? refusal : errorMessage(l10n, failure);
}

QString initialOf(const QString& name) { return name.isEmpty() ? QStringLiteral("?") : name.left(1); }

} // namespace vl::me
