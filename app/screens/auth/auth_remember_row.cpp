/*
 * Lays out the remember switch with its label on the left and the forgotten-password link on the
 * right. A user's toggle goes to the callback given at construction, while a value set by the
 * owner does not, so the owner can write its state back without a loop. The link pushes the reset
 * screen on the router. Texts and colours are bound, so they are applied through the language and
 * theme bindings and not by the owner.
 */
#include "app/screens/auth/auth_remember_row.h"

#include "app/l10n/bind_text.h"
#include "app/screens/auth/auth_colors.h"
#include "app/theme/bind_style.h"
#include "kit/async/detached.h"
#include "kit/router/router.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/toggle_switch.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QPushButton>

namespace vl {

// The router and the callback may both be empty: the link then does nothing and a toggle is not
// reported. The router is not owned and is used at click time, so it must outlive the row.
AuthRememberRow::AuthRememberRow(kit::router::Router* router, bool value, std::function<void(bool)> onChanged,
                                 QWidget* parent)
    : QWidget(parent), router_(router), onChanged_(std::move(onChanged)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    switch_ = new kit::ui::ToggleSwitch(this);
    switch_->setObjectName(QStringLiteral("signin-remember"));
    // Set before toggled is connected below, so the initial value is not reported as a change.
    switch_->setChecked(value);
    row->addWidget(switch_);
    row->addSpacing(8);
    label_ = kit::ui::makePlainLabel({}, this);
    label_->setObjectName(QStringLiteral("signinRememberLabel"));
    row->addWidget(label_);
    row->addStretch(1);
    forgot_ = new QPushButton(this);
    forgot_->setObjectName(QStringLiteral("signin-forgot-password"));
    forgot_->setFlat(true);
    forgot_->setCursor(Qt::PointingHandCursor);
    // The style sheet below turns the native outline off, so keyboard focus is shown by this ring.
    kit::ui::drawFocusRing(forgot_);
    row->addWidget(forgot_);

    connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
        if (onChanged_)
            onChanged_(on);
    });
    connect(forgot_, &QPushButton::clicked, this, [this] {
        if (!router_)
            return;
        // Pushed, not gone to: the reset's back action returns to this screen. The result is not needed.
        const QString location = QStringLiteral("/auth/forgot-password");
        // A click handler cannot await, so the push runs detached from it.
        kit::startDetached("auth", router_->push(location));
    });
    // The label is a separate widget, so its text is also given to the switch, which has no text
    // of its own set here, as the name for screen readers.
    bindText(
        label_, [](const AppLocalizations& l) { return l.authRememberMe(); },
        [this](const QString& text) {
            label_->setText(text);
            switch_->setAccessibleName(text);
        });
    bindText(forgot_, [](const AppLocalizations& l) { return l.authForgotPassword(); });
    // Both fonts start from the row's font, so applying the style again does not build on an
    // earlier result.
    bindStyle(this, [this](const kit::theme::ThemeData&) {
        QFont labelFont = font();
        labelFont.setPixelSize(14);
        label_->setFont(labelFont);
        label_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(authCss(authInk2Of(this))));
        QFont linkFont = font();
        linkFont.setPixelSize(13);
        forgot_->setFont(linkFont);
        forgot_->setStyleSheet(
            QStringLiteral(
                "QPushButton { color: %1; background: transparent; border: none; padding: 6px 4px; outline: none; }"
                "QPushButton:hover { text-decoration: underline; }")
                .arg(authCss(authInk2Of(this))));
    });
}

// The switch's signals are blocked while it is set, so onChanged_ hears only of changes made by
// the user; other listeners of the switch are not told either.
void AuthRememberRow::setValue(bool value) {
    const QSignalBlocker blocker(switch_);
    switch_->setChecked(value);
}

bool AuthRememberRow::value() const { return switch_->isChecked(); }

} // namespace vl
